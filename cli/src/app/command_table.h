// Every command and option, described once: the parser, the dispatcher, the help texts and the
// bash completion script all read this table.
#pragma once

#include "lib/arguments.h"

namespace ferrolith::cli {

const CommandTable& command_table();

// Each command's entry, defined beside its handler.
CommandEntry list_entry();
CommandEntry get_entry();
CommandEntry totp_entry();
CommandEntry run_entry();
CommandEntry unlock_entry();
CommandEntry lock_entry();
CommandEntry reset_version_entry();
CommandEntry help_entry();
CommandEntry completion_entry();
CommandEntry ssh_agent_entry();

}  // namespace ferrolith::cli
