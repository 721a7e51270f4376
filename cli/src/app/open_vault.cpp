#include "app/open_vault.h"

#include "app/sync_api.h"
#include "lib/errors.h"
#include "lib/kdf_policy.h"
#include "lib/vault_keys.h"

namespace ferrolith::cli {

OpenedVault open_vault(const Settings& settings, const std::function<SecureString()>& ask_password,
                       const VersionMemory& memory) {
    SyncApi api(settings.server);
    SecureString password = ask_password();
    std::optional<Json> kdf = api.lookup_kdf(settings.account);
    if (!kdf) throw VaultError(kNoVaultOnServer);
    // Refused before anything is derived or sent.
    KdfSettings looked_up = checked_kdf(*kdf);
    PasswordKeys keys = derive_password_keys(password, looked_up);
    SecureString token = api.login(settings.account, keys.auth_proof);
    PulledVault pulled = api.pull(token);
    memory.check(pulled.version);

    OpenedVault opened;
    opened.version = pulled.version;
    opened.document = std::make_unique<Json>(std::move(pulled.vault));
    const Json& header = (*opened.document)["header"];
    if (!header.contains("account") || header["account"] != settings.account) {
        throw VaultError("The server sent the vault of another account; refused.");
    }
    if (!header.contains("kdf") || header["kdf"] != *kdf) {
        // The header changed since the lookup (a new master password elsewhere): derive again
        // with its settings, under the same floor.
        keys = derive_password_keys(password, checked_kdf(header.value("kdf", Json())));
    }
    wipe(password.data(), password.size());
    std::optional<SecureBytes> vault_key =
        unwrap_vault_key(keys.enc_key, header.value("wrappedVaultKey", Json()));
    if (!vault_key) throw VaultError("Incorrect master password");
    const Json& records = (*opened.document)["records"];
    opened.reader = std::make_unique<VaultReader>(std::move(*vault_key), records);
    return opened;
}

}  // namespace ferrolith::cli
