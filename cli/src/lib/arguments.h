// The command line as written: options, the command and its operands. No option carries the
// master password.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ferrolith::cli {

struct Arguments {
    std::optional<std::string> server;
    std::optional<std::string> account;
    std::optional<int> password_fd;
    std::string command;  // list, get, totp, run, ssh-agent, reset-version; empty with --help/--version
    std::vector<std::string> operands;
    bool json = false;
    std::optional<std::string> type;
    std::optional<std::string> search;
    std::optional<std::string> env_file;
    std::optional<std::string> socket;  // ssh-agent
    bool mask = true;
    bool newline = true;
    std::vector<std::string> child_command;  // after "--" for run
    bool help = false;
    bool version = false;
};

// A UserError for anything not understood, or an option the command does not take.
Arguments parse_arguments(const std::vector<std::string>& argv);

extern const char* const kUsage;

}  // namespace ferrolith::cli
