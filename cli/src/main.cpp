// ferrolith-cli: the vault in a terminal.
#include "app/command_table.h"
#include "app/commands.h"
#include "lib/arguments.h"
#include "lib/errors.h"
#include "lib/printable.h"
#include "lib/secure_memory.h"
#include "platform/password_input.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace ferrolith::cli;

namespace {

// The message can carry text that came from the server or the command line, so it passes through
// printable before reaching the terminal. The code is returned to let main end with a single
// statement.
int fail(int code, const std::string& message) {
    std::cerr << "ferrolith-cli: " << printable(message, 600) << "\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before the arguments are parsed and the password is read, so it is in effect by the
    // time a secret is in memory.
    harden_process();
    try {
        Arguments args =
            parse_arguments(std::vector<std::string>(argv + 1, argv + argc), command_table());
        if (args.version && !args.help) {
            std::cout << "ferrolith-cli " FERROLITH_CLI_VERSION "\n";
            return 0;
        }
        // The password descriptor is read before anything else, whatever the command: one
        // left unread would be inherited by the command that `run` starts.
        if (args.password_fd) {
            // Help and an empty command have no use for the password, so the descriptor is closed
            // without reading it.
            if (args.help || args.command.empty())
                close_password_fd(*args.password_fd);
            else
                args.given_password = read_password_fd(*args.password_fd);
        }
        EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
            // An unset variable gives nothing, while one set to an empty value gives an empty
            // string; lookups can tell them apart.
            const char* v = std::getenv(name.c_str());
            return v == nullptr ? std::nullopt : std::optional<std::string>(v);
        };
        return run_command(args, env);
    } catch (const UserError& e) {
        return fail(kExitUserError, e.what());
    } catch (const VaultError& e) {
        return fail(kExitVaultError, e.what());
    } catch (const std::exception& e) {
        return fail(kExitVaultError, std::string("unexpected failure: ") + e.what());
    }
}
