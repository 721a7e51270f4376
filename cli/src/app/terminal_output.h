// Standard output for what the commands print.
#pragma once

#include <string_view>

namespace ferrolith::cli {

// Writes all of `text` to standard output; a UserError when it cannot.
void write_out(std::string_view text);

}  // namespace ferrolith::cli
