// help and completion: texts made from the command table.
#include "app/command_table.h"
#include "app/terminal_output.h"
#include "lib/closest.h"
#include "lib/errors.h"
#include "lib/help.h"

namespace ferrolith::cli {

namespace {

// Without an operand it prints the same global help that run_command falls back to; with one, it
// prints that command's help. An unknown name is an error here, whereas run_command answers it
// with the global help.
int help_command(const Arguments& args, const EnvLookup&) {
    const CommandTable& table = command_table();
    if (args.operands.empty()) {
        write_out(global_help(table));
        return 0;
    }
    const CommandEntry* command = table.find(args.operands[0]);
    if (command == nullptr) {
        std::vector<std::string> names;
        for (const CommandEntry& c : table.commands) names.emplace_back(c.name);
        std::vector<std::string> near = closest_names(args.operands[0], names);
        // Only the first suggestion is shown, and the phrase is left out when closest_names
        // returns none.
        throw UserError("No command is named '" + args.operands[0] + "'" +
                        (near.empty() ? "" : "; did you mean '" + near.front() + "'?") +
                        " (see ferrolith-cli --help).");
    }
    write_out(command_help(table, *command));
    return 0;
}

int completion_command(const Arguments& args, const EnvLookup&) {
    // The shell name may be omitted, so "completion" and "completion bash" give the same script.
    if (!args.operands.empty() && args.operands[0] != "bash")
        throw UserError("Only bash completion is available: ferrolith-cli completion bash.");
    // The script is generated from the table on each call, so a command or option added there
    // needs no separate edit here.
    write_out(bash_completion(command_table()));
    return 0;
}

}  // namespace

// The handler reads at most operands[0], in line with the single optional operand in the usage.
CommandEntry help_entry() {
    return {"help",
            "[COMMAND]",
            0,
            1,
            AfterDashes::Refused,
            {},
            "the list of commands, or one command's usage, options and an example",
            "Example:\n  ferrolith-cli help run\n",
            help_command};
}

CommandEntry completion_entry() {
    return {"completion",
            "[bash]",
            0,
            1,
            AfterDashes::Refused,
            {},
            "print the bash completion script for commands and options",
            "The packages install it. To try it in this shell:\n\nExample:\n"
            "  source <(ferrolith-cli completion bash)\n",
            completion_command};
}

}  // namespace ferrolith::cli
