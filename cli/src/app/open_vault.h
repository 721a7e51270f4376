// Opening the vault: kdf lookup, the floor check, one key derivation, login, pull, the
// rollback check, and the vault key unwrapped from the pulled header.
#pragma once

#include <functional>
#include <memory>

#include "lib/json.h"
#include "lib/settings.h"
#include "lib/vault_reader.h"
#include "platform/version_memory.h"

namespace ferrolith::cli {

struct OpenedVault {
    std::unique_ptr<Json> document;
    std::unique_ptr<VaultReader> reader;
    std::int64_t version = 0;
};

OpenedVault open_vault(const Settings& settings, const std::function<SecureString()>& ask_password,
                       const VersionMemory& memory);

}  // namespace ferrolith::cli
