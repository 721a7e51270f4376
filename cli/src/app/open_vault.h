// Opening the vault: the floor check on the key-derivation settings, one key derivation (or the
// keys a session holds), login, pull, the rollback check, and the vault key unwrapped from the
// pulled header.
#pragma once

#include "lib/json.h"
#include "lib/settings.h"
#include "lib/vault_keys.h"
#include "lib/vault_reader.h"
#include "platform/vault_cache.h"
#include "platform/version_memory.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ferrolith::cli {

// What a session keeps so that later commands need no password: the password's keys and the
// key-derivation settings (as compact JSON) they were derived with.
struct HeldKeys {
    PasswordKeys keys;
    std::string kdf;
};

struct OpenedVault {
    std::unique_ptr<Json> document;
    std::unique_ptr<VaultReader> reader;
    std::int64_t version = 0;
    HeldKeys held;  // the keys that opened it
};

OpenedVault open_vault(const Settings& settings, const std::function<SecureString()>& ask_password,
                       const VersionMemory& memory);

// Without a password: a VaultError when the keys no longer fit (the password was changed).
OpenedVault open_vault_with_keys(const Settings& settings, HeldKeys held,
                                 const VersionMemory& memory);

// The copy kept from the last pull, opened without the server: `keys_for` gives the keys for
// the copy's key-derivation settings (after the floor check).
OpenedVault open_cached_vault(const Settings& settings, CachedVault cached,
                              const std::function<HeldKeys(const Json&)>& keys_for,
                              const VersionMemory& memory);

}  // namespace ferrolith::cli
