/*
 * Writes command output in full or throws, so a failed write cannot pass as success.
 */
#include "app/terminal_output.h"

#include "lib/errors.h"
#include "platform/full_write.h"

#include <unistd.h>

namespace ferrolith::cli {

void write_out(std::string_view text) {
    if (!write_fully(STDOUT_FILENO, text)) throw UserError("Could not write to standard output.");
}

}  // namespace ferrolith::cli
