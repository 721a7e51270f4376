#include "app/vault_access.h"

#include "app/session_client.h"
#include "lib/errors.h"
#include "lib/printable.h"
#include "platform/password_input.h"
#include "platform/small_file.h"

namespace ferrolith::cli {

VersionMemory memory_for(const Settings& settings, const EnvLookup& env) {
    std::optional<std::string> dir = state_dir(env);
    if (!dir) {
        throw UserError(
            "Set HOME or XDG_STATE_HOME: the highest vault version seen is kept there.");
    }
    return VersionMemory(*dir, settings.server, settings.account);
}

Settings load_settings(const Arguments& args, const EnvLookup& env) {
    std::optional<std::string> config;
    if (auto path = config_path(env)) config = read_small_file(*path, 64 * 1024, "config file");
    return resolve_settings(args, env, config);
}

std::function<SecureString()> password_source(const Arguments& args, const Settings& settings) {
    return [&args, &settings] {
        if (args.password_fd) return read_password_fd(*args.password_fd);
        return read_password_tty("Master password for " + printable(settings.account) + ": ");
    };
}

OpenedVault open_vault_for(const Arguments& args, const EnvLookup& env) {
    Settings settings = load_settings(args, env);
    VersionMemory memory = memory_for(settings, env);
    std::optional<HeldKeys> held;
    // A password given on a descriptor is the caller's choice: it wins over a session.
    if (!args.password_fd) held = session_keys(settings, env);
    OpenedVault vault = held ? open_vault_with_keys(settings, std::move(*held), memory)
                             : open_vault(settings, password_source(args, settings), memory);
    memory.remember(vault.version);
    return vault;
}

}  // namespace ferrolith::cli
