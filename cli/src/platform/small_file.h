// Reading a small file the user named (the config file, an environment file) with a bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ferrolith::cli {

// The content of a file no larger than `limit` bytes; nothing when it cannot be opened; a
// UserError naming `what` when it is larger.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit,
                                           const char* what);

}  // namespace ferrolith::cli
