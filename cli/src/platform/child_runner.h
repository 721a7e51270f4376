// Runs the command of `run` with its environment, and passes its output through the secret
// masker on the way to our own standard output and error.
#pragma once

#include "lib/secure_memory.h"

#include <string>
#include <vector>

namespace ferrolith::cli {

struct ChildLaunch {
    std::vector<std::string> argv;
    std::vector<SecureString> environment;  // NAME=VALUE
    bool mask = true;
    // Standard input from /dev/null: ours carried the master password, which a command could
    // otherwise read again (a file can be read from its start).
    bool empty_stdin = false;
    std::vector<SecureString> secrets;
};

// The child's exit code, or 128 + N when signal N ended it. A UserError when the command
// cannot be started. SIGTERM and SIGHUP are passed on to the child; SIGINT and SIGQUIT from
// the terminal reach it directly, so this process only outlives it.
int run_child(ChildLaunch launch);

}  // namespace ferrolith::cli
