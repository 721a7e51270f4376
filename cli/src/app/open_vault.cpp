#include "app/open_vault.h"

#include "app/sync_api.h"
#include "lib/errors.h"
#include "lib/item_times.h"
#include "lib/kdf_policy.h"

namespace ferrolith::cli {

namespace {

// The older record is sealed by the vault key (it once was the item), so its name is the
// item's own, if not its latest.
std::string replayed_item(const VaultReader& reader, const std::string& id) {
    std::optional<Json> item = reader.item_by_id(id);
    std::string name;
    if (item && item->contains("name") && (*item)["name"].is_string()) name = (*item)["name"];
    return "The server sent an older record of item \"" + name + "\" (id " + id +
           ") than this device has already seen, as if replaying it; refused. If the server "
           "was restored from a backup on purpose, run 'ferrolith-cli reset-version' and try "
           "again.";
}

// Refuses a record older than the time this device accepted for its id, and opens every
// record newer than that (or of an id not seen yet) once, so that only times the vault key
// vouches for are ever remembered: a forged time cannot make later honest records look old.
void vouch_for_changes(const VaultReader& reader, const Json& records, const ItemTimes& seen) {
    for (const Json& record : records) {
        const std::string& id = record["id"].get_ref<const std::string&>();
        double at = record["updatedAt"].get<double>();
        auto known = seen.find(id);
        if (known != seen.end() && at < known->second) throw VaultError(replayed_item(reader, id));
        if (known == seen.end() || at > known->second) (void)reader.item_by_id(id);
    }
}

// Login, pull and the checks on what was pulled. `rederive` gives the keys for the header's
// settings when they differ from the ones the keys were derived with.
OpenedVault accept_pulled(const Settings& settings, PulledVault pulled, HeldKeys held,
                          const VersionMemory& memory,
                          const std::function<PasswordKeys(const Json&)>& rederive) {
    memory.check(pulled.version);

    OpenedVault opened;
    opened.version = pulled.version;
    opened.document = std::make_unique<Json>(std::move(pulled.vault));
    // The document's clear rules and its account, before anything is derived from it.
    CheckedRecords records = check_pulled_vault(*opened.document, settings.account);
    const Json& header = (*opened.document)["header"];
    Json header_kdf = header.value("kdf", Json());
    if (header_kdf.dump() != held.kdf) {
        // The header changed since the keys were made (a new master password elsewhere).
        held.keys = rederive(header_kdf);
        held.kdf = header_kdf.dump();
    }
    std::optional<SecureBytes> vault_key =
        unwrap_vault_key(held.keys.enc_key, header.value("wrappedVaultKey", Json()));
    if (!vault_key) throw VaultError("Incorrect master password");
    opened.reader = std::make_unique<VaultReader>(std::move(*vault_key), records);
    vouch_for_changes(*opened.reader, records.records(), memory.item_times());
    opened.held = std::move(held);
    return opened;
}

OpenedVault login_and_open(const SyncApi& api, const Settings& settings, HeldKeys held,
                           const VersionMemory& memory,
                           const std::function<PasswordKeys(const Json&)>& rederive) {
    SecureString token = api.login(settings.account, held.keys.auth_proof);
    return accept_pulled(settings, api.pull(token), std::move(held), memory, rederive);
}

}  // namespace

OpenedVault open_cached_vault(const Settings& settings, CachedVault cached,
                              const std::function<HeldKeys(const Json&)>& keys_for,
                              const VersionMemory& memory) {
    // The same rollback memory as for the server: an older copy put in its place is refused.
    memory.check(cached.version);
    const Json& header = cached.vault["header"];
    HeldKeys held = keys_for(header.value("kdf", Json()));
    PulledVault pulled;
    pulled.vault = std::move(cached.vault);
    pulled.version = cached.version;
    return accept_pulled(settings, std::move(pulled), std::move(held), memory,
                         [](const Json&) -> PasswordKeys {
                             throw VaultError("The cached vault's key settings changed.");
                         });
}

OpenedVault open_vault(const Settings& settings, const std::function<SecureString()>& ask_password,
                       const VersionMemory& memory) {
    SyncApi api(settings.server);
    SecureString password = ask_password();
    Json kdf = api.lookup_kdf(settings.account);
    // Refused before anything is derived or sent.
    HeldKeys held{derive_password_keys(password, checked_kdf(kdf)), kdf.dump()};
    OpenedVault opened =
        login_and_open(api, settings, std::move(held), memory, [&](const Json& header_kdf) {
            // Under the same floor as the looked-up settings.
            return derive_password_keys(password, checked_kdf(header_kdf));
        });
    wipe(password.data(), password.size());
    return opened;
}

OpenedVault open_vault_with_keys(const Settings& settings, HeldKeys held,
                                 const VersionMemory& memory) {
    SyncApi api(settings.server);
    return login_and_open(api, settings, std::move(held), memory, [](const Json&) -> PasswordKeys {
        throw VaultError(
            "The master password was changed on another device: run 'ferrolith-cli lock', "
            "then 'ferrolith-cli unlock' with the new one.");
    });
}

}  // namespace ferrolith::cli
