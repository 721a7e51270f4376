// A process of its own for work that outlives the command that started it (the session).
#pragma once

#include <functional>

namespace ferrolith::cli {

// Runs `body` in a process detached from the terminal and from this one (two forks and a new
// session), in "/", with its standard streams on /dev/null and no descriptor inherited but
// `keep_fd` (above 2); that process ends when `body` returns. Returns once the detached
// process is on its way; false when it could not be started.
bool run_detached(int keep_fd, const std::function<void()>& body);

}  // namespace ferrolith::cli
