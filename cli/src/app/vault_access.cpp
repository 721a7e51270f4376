/*
 * Opens the vault for a command, from the server when it can be reached and otherwise from the
 * copy kept on this device. The settings come first, because the version memory and the cache are
 * both made for one server and account. The keys are a session's or come from the master password.
 * Both paths end by remembering the version and records they opened, and the online path also
 * saves the copy that the offline path reads.
 */
#include "app/vault_access.h"

#include "app/session_client.h"
#include "lib/errors.h"
#include "lib/kdf_policy.h"
#include "lib/printable.h"
#include "platform/password_input.h"
#include "platform/small_file.h"

#include <ctime>
#include <iostream>

namespace ferrolith::cli {

// A missing state folder stops the command, while open_vault_for merely goes without a cache when
// it has no cache folder: without this memory an older vault could not be told from the newest one
// seen.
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

// The returned function holds references, so args and settings must outlive it. Nothing is asked
// until it is called, and without a given password each call prompts again; callers therefore keep
// the first result.
std::function<SecureString()> password_source(const Arguments& args, const Settings& settings) {
    return [&args, &settings] {
        if (args.given_password) return *args.given_password;
        return read_password_tty("Master password for " + printable(settings.account) + ": ");
    };
}

namespace {

std::string age_of(std::chrono::system_clock::time_point saved) {
    std::time_t t = std::chrono::system_clock::to_time_t(saved);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);
    auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::system_clock::now() - saved)
            .count();
    // Whole minutes, rounded down: 119 gives "119 minutes ago", 120 and 179 both give "2 hours
    // ago". A saved time ahead of the clock gives a negative count and reads "just now".
    std::string ago = minutes < 1     ? "just now"
                      : minutes < 120 ? std::to_string(minutes) + " minutes ago"
                                      : std::to_string(minutes / 60) + " hours ago";
    return std::string(when) + " (" + ago + ")";
}

}  // namespace

OpenedVault open_vault_for(const Arguments& args, const EnvLookup& env) {
    Settings settings = load_settings(args, env);
    VersionMemory memory = memory_for(settings, env);
    std::optional<std::string> cache_folder = cache_dir(env);
    std::optional<VaultCache> cache;
    if (cache_folder) cache.emplace(*cache_folder, settings.server, settings.account);

    std::optional<HeldKeys> held;
    // A password given on a descriptor is the caller's choice: it wins over a session.
    if (!args.password_fd) held = session_keys(settings, env);
    // Asked at most once, also when the server turns out unreachable after the prompt.
    std::optional<SecureString> password;
    std::function<SecureString()> source = password_source(args, settings);
    auto ask = [&]() -> SecureString {
        if (!password) password = source();
        return *password;
    };

    if (!args.offline) {
        try {
            // The held keys are passed without being moved from, because the offline path below
            // may still need them if the server cannot be reached.
            OpenedVault vault = held ? open_vault_with_keys(settings, *held, memory)
                                     : open_vault(settings, ask, memory);
            memory.remember(vault.version, (*vault.document)["records"]);
            if (cache) cache->save(*vault.document, vault.version);
            return vault;
        } catch (const ServerUnreachable&) {
            // Only an unreachable server leads to the kept copy; other errors, such as a refused
            // login, leave the function. With no copy to use, the connection error is rethrown, as
            // it says more than the message below.
            if (!cache || !cache->load()) throw;
        }
    }
    std::optional<CachedVault> cached = cache ? cache->load() : std::nullopt;
    if (!cached) throw VaultError("No copy of this vault is kept on this device yet.");
    std::cerr << "ferrolith-cli: offline: the vault as of " << age_of(cached->saved) << ".\n";
    OpenedVault vault = open_cached_vault(
        settings, std::move(*cached),
        [&](const Json& kdf) -> HeldKeys {
            // Session keys fit only the kdf settings they were derived under, and the copy may
            // carry different ones. The settings are compared as dumped text; on a mismatch the
            // password is used, with the copy's settings checked before the derivation.
            if (held && held->kdf == kdf.dump()) return *held;
            return {derive_password_keys(ask(), checked_kdf(kdf)), kdf.dump()};
        },
        memory);
    memory.remember(vault.version, (*vault.document)["records"]);
    return vault;
}

}  // namespace ferrolith::cli
