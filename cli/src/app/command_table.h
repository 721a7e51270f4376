// Every command and option, described once: the parser, the dispatcher, the help texts and the
// bash completion script all read this table.
#pragma once

#include "lib/arguments.h"

namespace ferrolith::cli {

const CommandTable& command_table();

// Each command's entry, defined beside its handler.
CommandSpec list_spec();
CommandSpec get_spec();
CommandSpec totp_spec();
CommandSpec run_spec();
CommandSpec unlock_spec();
CommandSpec lock_spec();
CommandSpec reset_version_spec();
CommandSpec help_spec();
CommandSpec completion_spec();
CommandSpec ssh_agent_spec();

}  // namespace ferrolith::cli
