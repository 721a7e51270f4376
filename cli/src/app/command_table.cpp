/*
 * Builds the one table that holds the global options, the command options and the command entries.
 * Each option carries a setter that stores its value in Arguments, and numeric values are
 * range-checked inside that setter. Command entries come from functions defined beside their
 * handlers and refer to command options by long name. The table is built on first use and handed
 * out by const reference from then on.
 */
#include "app/command_table.h"

#include "lib/errors.h"

#include <charconv>

namespace ferrolith::cli {

namespace {

int parse_number(const std::string& text, const char* option, int least, int most) {
    // from_chars stops at the first character that does not fit, so the end must be checked as
    // well: "15m" yields 15 but is refused. Empty text, a leading space or plus sign, and values
    // too large for int are refused too. Both bounds are inclusive.
    int n = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < least || n > most) {
        throw UserError(std::string(option) + " needs a whole number from " +
                        std::to_string(least) + " to " + std::to_string(most) + ".");
    }
    return n;
}

// A session may stay unused for up to a day; beyond that, unlock again.
constexpr int kMaxIdleMinutes = 24 * 60;

CommandTable make_table() {
    CommandTable t;
    // The setters of options with a null placeholder ignore their string argument and just set a
    // flag.
    t.global_options = {
        {"--server", nullptr, "URL", "the sync server (https://, or http:// on this machine)",
         [](Arguments& a, const std::string& v) { a.server = v; }},
        {"--account", nullptr, "NAME", "the account on that server",
         [](Arguments& a, const std::string& v) { a.account = v; }},
        {"--password-fd", nullptr, "N",
         "read the master password from file descriptor N (a session is not used)",
         [](Arguments& a, const std::string& v) {
             a.password_fd = parse_number(v, "--password-fd", 0, 1 << 20);
         }},
        {"--offline", nullptr, nullptr, "read the copy kept from the last pull, without the server",
         [](Arguments& a, const std::string&) { a.offline = true; }},
        {"--help", "-h", nullptr, "this help, or the command's own",
         [](Arguments& a, const std::string&) { a.help = true; }},
        {"--version", nullptr, nullptr, "the program's version",
         [](Arguments& a, const std::string&) { a.version = true; }},
    };
    // A command accepts these by listing the long name in its entry, as list and get both do with
    // "--json".
    t.command_options = {
        {"--json", nullptr, nullptr, "print JSON",
         [](Arguments& a, const std::string&) { a.json = true; }},
        {"--type", nullptr, "TYPE", "only items of this type (a type name or its label)",
         [](Arguments& a, const std::string& v) { a.type = v; }},
        {"--search", nullptr, "TEXT", "only items whose name, subtitle, notes or tags hold TEXT",
         [](Arguments& a, const std::string& v) { a.search = v; }},
        {"--no-newline", "-n", nullptr, "print the value without a final newline",
         [](Arguments& a, const std::string&) { a.newline = false; }},
        {"--env-file", nullptr, "FILE", "NAME=VALUE lines added to the command's environment",
         [](Arguments& a, const std::string& v) { a.env_file = v; }},
        {"--no-mask", nullptr, nullptr, "pass the command's output through unmasked",
         [](Arguments& a, const std::string&) { a.mask = false; }},
        {"--idle-timeout", nullptr, "MINUTES",
         "end the session after this long unused (default 10)",
         [](Arguments& a, const std::string& v) {
             // Accepts 1 to 1440 minutes, so 0 cannot be used to switch the timeout off.
             a.idle_minutes = parse_number(v, "--idle-timeout", 1, kMaxIdleMinutes);
         }},
        {"--socket", nullptr, "PATH", "the agent's socket (default: under $XDG_RUNTIME_DIR)",
         [](Arguments& a, const std::string& v) { a.socket = v; }},
    };
    // A new command has to be added here, or lookups in the table will not find it.
    t.commands = {list_entry(),       get_entry(),      totp_entry(),          run_entry(),
                  unlock_entry(),     lock_entry(),     reset_version_entry(), help_entry(),
                  completion_entry(), ssh_agent_entry()};
    return t;
}

}  // namespace

const CommandTable& command_table() {
    // A function-local static is initialised once, even with several threads, and lives until the
    // program exits, so pointers to its entries stay valid.
    static const CommandTable table = make_table();
    return table;
}

}  // namespace ferrolith::cli
