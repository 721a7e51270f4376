#include "app/terminal_output.h"

#include "lib/errors.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ferrolith::cli {

void write_out(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Standard output was left non-blocking by whoever opened it: wait until it drains.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            (void)poll(&out, 1, -1);
            continue;
        }
        if (n <= 0) throw UserError("Could not write to standard output.");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace ferrolith::cli
