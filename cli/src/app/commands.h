// Runs the command the arguments name, through its entry in the command table.
#pragma once

#include "lib/arguments.h"

namespace ferrolith::cli {

// The process exit code.
int run_command(const Arguments& args, const EnvLookup& env);

}  // namespace ferrolith::cli
