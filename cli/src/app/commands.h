// The commands: list, get, totp, run and reset-version. Each returns the process exit code.
#pragma once

#include "lib/arguments.h"
#include "lib/settings.h"

namespace ferrolith::cli {

int run_command(const Arguments& args, const EnvLookup& env);

}  // namespace ferrolith::cli
