/*
 * Turns the raw argument list into an Arguments value in one left-to-right walk, then checks the
 * result against the entry of the command that was found. The walk looks each option up in the
 * table and applies it at once, wherever it stands; the first plain word becomes the command and
 * later ones its operands. Whether an option suits the command can only be judged after the walk,
 * because options may come before the command. Lookups return pointers into the table, so the
 * table must stay unchanged during a parse.
 */
#include "lib/arguments.h"

#include "lib/closest.h"
#include "lib/errors.h"

#include <algorithm>

namespace ferrolith::cli {

const CommandEntry* CommandTable::find(const std::string& name) const {
    for (const CommandEntry& c : commands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

const CommandOption* CommandTable::option(const std::string& name) const {
    for (const auto* list : {&global_options, &command_options}) {
        for (const CommandOption& o : *list) {
            if (name == o.name || (o.alias != nullptr && name == o.alias)) return &o;
        }
    }
    return nullptr;
}

namespace {

// Compares addresses, not names, so the option must be a pointer that came from this same table,
// as CommandTable::option returns.
bool is_global(const CommandTable& table, const CommandOption* option) {
    return std::any_of(table.global_options.begin(), table.global_options.end(),
                       [&](const CommandOption& o) { return &o == option; });
}

std::string unknown_command(const CommandTable& table, const std::string& typed) {
    std::vector<std::string> names;
    for (const CommandEntry& c : table.commands) names.emplace_back(c.name);
    std::string message = "Unknown command '" + typed + "'";
    std::vector<std::string> near = closest_names(typed, names);
    if (!near.empty()) message += "; did you mean '" + near.front() + "'?";
    return message + " (see ferrolith-cli --help).";
}

}  // namespace

Arguments parse_arguments(const std::vector<std::string>& argv, const CommandTable& table) {
    Arguments a;
    const CommandEntry* command = nullptr;
    std::vector<const CommandOption*> seen;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--") {
            auto rest = argv.begin() + static_cast<long>(i) + 1;
            // Before a command is known there is no entry to ask, so a leading "--" is refused.
            AfterDashes after = command ? command->after_dashes : AfterDashes::Refused;
            if (after == AfterDashes::ChildCommand) {
                a.child_command.assign(rest, argv.end());
            } else if (after == AfterDashes::Operands) {
                a.operands.insert(a.operands.end(), rest, argv.end());
            } else {
                throw UserError("Only 'run' takes a command after '--'.");
            }
            break;
        }
        // Item ids are base64url and may begin with "-": a single dash followed by more than
        // one character is an operand, never an option.
        bool is_option = (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') ||
                         (arg.size() > 2 && arg.rfind("--", 0) == 0);
        if (is_option) {
            std::string name = arg;
            std::optional<std::string> inline_value;
            // Only the long form splits at "=": "--type=a=b" gives the name "--type" and the value
            // "a=b", and "--type=" gives an empty value that still counts as given.
            if (std::size_t eq = arg.find('=');
                eq != std::string::npos && arg.rfind("--", 0) == 0) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
            // Checked after the split, so "--password=x" is caught as well as "--password x"; the
            // exact comparison lets "--password-fd" through.
            if (name == "--password") {
                throw UserError(
                    "The master password is never taken from the command line: "
                    "type it when asked, or use --password-fd.");
            }
            const CommandOption* option = table.option(name);
            if (option == nullptr) {
                throw UserError("Unknown option " + name +
                                " (an item id that begins with '-' goes after '--').");
            }
            std::string value;
            if (option->value_name != nullptr) {
                if (inline_value) {
                    value = *inline_value;
                } else if (i + 1 < argv.size()) {
                    // The next word is taken whatever it looks like, even "--" or another option,
                    // and the increment keeps the loop from reading it again.
                    value = argv[++i];
                } else {
                    throw UserError("The option " + name + " needs a value.");
                }
            } else if (inline_value) {
                throw UserError("The option " + name + " takes no value.");
            }
            option->apply(a, value);
            seen.push_back(option);
            continue;
        }
        if (command == nullptr) {
            command = table.find(arg);
            if (command == nullptr) throw UserError(unknown_command(table, arg));
            a.command = arg;
        } else {
            a.operands.push_back(arg);
        }
    }
    // Help and version leave before the checks on the command, its options and its operands, so
    // "--help" works alone or after a command that still lacks its operands.
    if (a.help || a.version) return a;
    if (command == nullptr) throw UserError("No command given (see ferrolith-cli --help).");

    for (const CommandOption* option : seen) {
        // A command lists its options by main name, so an option typed by its alias is still found
        // through option->name.
        const auto& own = command->options;
        if (is_global(table, option) ||
            std::find(own.begin(), own.end(), option->name) != own.end())
            continue;
        throw UserError(std::string("The option ") + option->name + " does not apply to '" +
                        a.command + "' (see ferrolith-cli " + a.command + " --help).");
    }
    if (a.operands.size() < command->min_operands) {
        throw UserError("'" + a.command + "' needs " + command->operands + " (see ferrolith-cli " +
                        a.command + " --help).");
    }
    if (a.operands.size() > command->max_operands)
        throw UserError("Too many arguments for '" + a.command + "'.");
    if (command->after_dashes == AfterDashes::ChildCommand && a.child_command.empty()) {
        throw UserError("'" + a.command + "' needs a command after '--': ferrolith-cli " +
                        a.command + " -- COMMAND ...");
    }
    return a;
}

}  // namespace ferrolith::cli
