/*
 * Looks up the named command and runs its handler, or prints help instead when help was asked for
 * or no command matches, returning 0 then.
 */
#include "app/commands.h"

#include "app/command_table.h"
#include "app/terminal_output.h"
#include "lib/help.h"

namespace ferrolith::cli {

int run_command(const Arguments& args, const EnvLookup& env) {
    const CommandTable& table = command_table();
    const CommandEntry* command = table.find(args.command);
    if (args.help || command == nullptr) {
        write_out(command ? command_help(table, *command) : global_help(table));
        return 0;
    }
    return command->handler(args, env);
}

}  // namespace ferrolith::cli
