// The command line as written: options, the command and its operands, read against the command
// table (each command's name, operands and options are described once, in app/). No option
// carries the master password.
#pragma once

#include "lib/secure_memory.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferrolith::cli {

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

struct Arguments {
    std::optional<std::string> server;
    std::optional<std::string> account;
    std::optional<int> password_fd;
    // What was read from password_fd, at start-up (filled by main, never by the parser).
    std::optional<SecureString> given_password;
    bool offline = false;
    std::string command;  // empty with a bare --help/--version
    std::vector<std::string> operands;
    bool json = false;
    std::optional<std::string> type;
    std::optional<std::string> search;
    std::optional<std::string> env_file;
    bool mask = true;
    bool newline = true;
    std::optional<int> idle_minutes;
    std::optional<std::string> socket;       // ssh-agent
    std::vector<std::string> child_command;  // after "--" for run
    bool help = false;
    bool version = false;
};

struct CommandOption {
    const char* name;        // "--type"
    const char* alias;       // "-n", or nullptr
    const char* value_name;  // "TYPE", or nullptr for a flag
    const char* help;
    void (*apply)(Arguments& args, const std::string& value);
};

// What the command takes after "--": nothing, more operands (ids may begin with "-"), or the
// command to start.
enum class AfterDashes { Refused, Operands, ChildCommand };

struct CommandEntry {
    const char* name;
    const char* operands;  // as the usage line shows them: "ITEM [FIELD]"
    std::size_t min_operands;
    std::size_t max_operands;
    AfterDashes after_dashes;
    std::vector<std::string> options;  // names of the command's own options
    const char* summary;               // one line for the command list
    const char* details;               // paragraphs and an example for its own help
    int (*handler)(const Arguments& args, const EnvLookup& env);
    std::string (*more_help)() = nullptr;  // help made from data, such as the field names
};

struct CommandTable {
    std::vector<CommandOption> global_options;   // taken by every command
    std::vector<CommandOption> command_options;  // each taken by the commands that name it
    std::vector<CommandEntry> commands;

    const CommandEntry* find(const std::string& name) const;
    const CommandOption* option(const std::string& name_or_alias) const;
};

// A UserError for anything not understood, or an option the command does not take.
Arguments parse_arguments(const std::vector<std::string>& argv, const CommandTable& table);

}  // namespace ferrolith::cli
