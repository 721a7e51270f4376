#include "app/commands.h"

#include <iostream>

#include "app/command_support.h"

namespace ferrolith::cli {

int run_command(const Arguments& args, const EnvLookup& env) {
    if (args.command == "run") return run_with_secrets(args, env);
    if (args.command == "ssh-agent") return ssh_agent_command(args, env);
    Settings settings = load_settings(args, env);
    VersionMemory memory = memory_for(settings, env);
    if (args.command == "reset-version") {
        memory.forget();
        std::cerr << "ferrolith-cli: forgot the highest vault version seen for this server and "
                     "account.\n";
        return 0;
    }
    OpenedVault vault = open_vault(settings, password_source(args, settings), memory);
    int code = 0;
    if (args.command == "list") code = list_command(args, vault);
    if (args.command == "get") code = get_command(args, vault);
    if (args.command == "totp") code = totp_command(args, vault);
    memory.remember(vault.version);
    return code;
}

}  // namespace ferrolith::cli
