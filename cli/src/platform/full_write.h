// Writing all of a buffer to a descriptor, through interruptions and a descriptor that someone
// else left non-blocking.
#pragma once

#include <string_view>

namespace ferrolith::cli {

// Writes every byte of `data` to `fd`; false when the reader went away (or the write failed)
// before all of it was written.
bool write_fully(int fd, std::string_view data);

}  // namespace ferrolith::cli
