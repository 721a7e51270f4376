#include "platform/full_write.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ferrolith::cli {

bool write_fully(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Left non-blocking by whoever opened it: wait until it drains.
            pollfd out{fd, POLLOUT, 0};
            (void)poll(&out, 1, -1);
            continue;
        }
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace ferrolith::cli
