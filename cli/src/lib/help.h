// The help texts and the bash completion script, all made from the command table.
#pragma once

#include "lib/arguments.h"

#include <string>

namespace ferrolith::cli {

std::string global_help(const CommandTable& table);
std::string command_help(const CommandTable& table, const CommandEntry& command);
std::string bash_completion(const CommandTable& table);

}  // namespace ferrolith::cli
