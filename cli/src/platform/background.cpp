/*
 * Forks twice to run a function in a background process, while the caller waits just for the
 * short-lived process in between.
 */
#include "platform/background.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ferrolith::cli {

bool run_detached(int keep_fd, const std::function<void()>& body) {
    if (keep_fd <= 2) return false;
    pid_t first = fork();
    if (first < 0) return false;
    if (first == 0) {
        setsid();
        // The process that called setsid leads the new session and could still gain a controlling
        // terminal; its child is not a leader and cannot.
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Nothing else inherited stays open: a pipe held here would keep a caller waiting.
        if (keep_fd > 3) close_range(3, static_cast<unsigned>(keep_fd) - 1, 0);
        // With keep_fd 7, the call above closes 3 to 6 and this one closes 8 and up. With keep_fd
        // 3 there is nothing below it to close.
        close_range(static_cast<unsigned>(keep_fd) + 1, ~0U, 0);
        if (chdir("/") != 0) _exit(1);
        body();
        _exit(0);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ferrolith::cli
