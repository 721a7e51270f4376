// Text from the vault or the server shown on a terminal: control characters (which could move
// the cursor or rewrite the screen) and bidirectional controls (which reorder what is shown)
// become "?", and the result is one line.
#pragma once

#include <string>
#include <string_view>

namespace ferrolith::cli {

std::string printable(std::string_view text, std::size_t max_bytes = 4096);

}  // namespace ferrolith::cli
