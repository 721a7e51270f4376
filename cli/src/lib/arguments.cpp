#include "lib/arguments.h"

#include <charconv>
#include <set>

#include "lib/errors.h"

namespace ferrolith::cli {

const char* const kUsage =
    R"(Usage: ferrolith-cli [--server URL] [--account NAME] [--password-fd N] COMMAND ...

Opens your Ferrolith vault from the sync server and reads from it. The master password is
asked on the terminal (without echo), or read from file descriptor N with --password-fd.

Commands:
  list [--type TYPE] [--search TEXT] [--json]
                        name, type, subtitle and id of each item (no secrets)
  get ITEM [FIELD] [--json] [--no-newline]
                        a field of an item (by id or exact name); without FIELD the
                        item's first secret field; --json prints the whole item;
                        an id that begins with "--" goes after "--"
  totp ITEM             the item's current one-time code
  run [--env-file FILE] [--no-mask] -- COMMAND ...
                        runs COMMAND with every environment value of the form
                        ferrolith://ITEM/FIELD replaced by that secret; secrets the
                        command prints are shown as <concealed> unless --no-mask
  ssh-agent [--socket PATH]
                        serves the vault's SSH keys to ssh, ssh-add and git in the
                        foreground (until interrupted); SIGHUP re-reads the vault
  reset-version         forgets the highest vault version seen from this server for
                        this account (after the server was restored from a backup)

Server and account also come from FERROLITH_SERVER and FERROLITH_ACCOUNT, or from
$XDG_CONFIG_HOME/ferrolith/cli.conf ("server = URL", "account = NAME" lines).

Exit codes: 0 success; 1 usage error; 2 vault or server error; for run, the command's own
code, or 128+N when signal N ended it.
)";

namespace {

const std::set<std::string> kCommands = {"list", "get",           "totp",
                                         "run",  "reset-version", "ssh-agent"};

int parse_fd(const std::string& text) {
    int fd = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (ec != std::errc() || end != text.data() + text.size() || fd < 0) {
        throw UserError("--password-fd needs a file descriptor number.");
    }
    return fd;
}

void require_command(const Arguments& a, const std::string& option,
                     std::initializer_list<const char*> commands) {
    for (const char* c : commands) {
        if (a.command == c) return;
    }
    throw UserError("The option " + option + " does not apply to '" + a.command + "'.");
}

}  // namespace

Arguments parse_arguments(const std::vector<std::string>& argv) {
    Arguments a;
    std::vector<std::pair<std::string, std::string>> seen;  // option, for the per-command check
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--") {
            auto rest = argv.begin() + static_cast<long>(i) + 1;
            if (a.command == "run") {
                a.child_command.assign(rest, argv.end());
            } else if (a.command == "get" || a.command == "totp") {
                // Everything after "--" is an operand: an item id may begin with "-".
                a.operands.insert(a.operands.end(), rest, argv.end());
            } else {
                throw UserError("Only 'run' takes a command after '--'.");
            }
            break;
        }
        // Item ids are base64url and may begin with "-": a single dash followed by more than
        // one character is an operand, never an option.
        bool is_option = arg == "-h" || arg == "-n" || (arg.size() > 2 && arg.rfind("--", 0) == 0);
        if (is_option) {
            std::string name = arg;
            std::optional<std::string> inline_value;
            if (std::size_t eq = arg.find('=');
                eq != std::string::npos && arg.rfind("--", 0) == 0) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
            auto value = [&]() -> std::string {
                if (inline_value) return *inline_value;
                if (i + 1 >= argv.size()) throw UserError("The option " + name + " needs a value.");
                return argv[++i];
            };
            if (name == "--help" || name == "-h") {
                a.help = true;
            } else if (name == "--version") {
                a.version = true;
            } else if (name == "--server") {
                a.server = value();
            } else if (name == "--account") {
                a.account = value();
            } else if (name == "--password-fd") {
                a.password_fd = parse_fd(value());
            } else if (name == "--password") {
                throw UserError(
                    "The master password is never taken from the command line: "
                    "type it when asked, or use --password-fd.");
            } else if (name == "--json") {
                a.json = true;
            } else if (name == "--type") {
                a.type = value();
            } else if (name == "--search") {
                a.search = value();
            } else if (name == "--env-file") {
                a.env_file = value();
            } else if (name == "--socket") {
                a.socket = value();
            } else if (name == "--no-mask") {
                a.mask = false;
            } else if (name == "--no-newline" || name == "-n") {
                a.newline = false;
            } else {
                throw UserError("Unknown option " + name +
                                " (an item id that begins with '-' goes after '--').");
            }
            if (name != "--help" && name != "-h" && name != "--version")
                seen.emplace_back(name, "");
            continue;
        }
        if (a.command.empty()) {
            if (!kCommands.count(arg))
                throw UserError("Unknown command '" + arg + "' (see ferrolith-cli --help).");
            a.command = arg;
        } else {
            a.operands.push_back(arg);
        }
    }
    if (a.help || a.version) return a;
    if (a.command.empty()) throw UserError("No command given (see ferrolith-cli --help).");

    for (const auto& [option, unused] : seen) {
        if (option == "--json") require_command(a, option, {"list", "get"});
        if (option == "--type" || option == "--search") require_command(a, option, {"list"});
        if (option == "--no-newline" || option == "-n") require_command(a, option, {"get"});
        if (option == "--env-file" || option == "--no-mask") require_command(a, option, {"run"});
        if (option == "--socket") require_command(a, option, {"ssh-agent"});
    }
    std::size_t max_operands = a.command == "get" ? 2 : (a.command == "totp" ? 1 : 0);
    std::size_t min_operands = (a.command == "get" || a.command == "totp") ? 1 : 0;
    if (a.operands.size() < min_operands)
        throw UserError("'" + a.command + "' needs an ITEM (an id or an exact name).");
    if (a.operands.size() > max_operands)
        throw UserError("Too many arguments for '" + a.command + "'.");
    if (a.command == "run" && a.child_command.empty()) {
        throw UserError("'run' needs a command after '--': ferrolith-cli run -- COMMAND ...");
    }
    return a;
}

}  // namespace ferrolith::cli
