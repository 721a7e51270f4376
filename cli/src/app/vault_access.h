// The one way a command opens the vault: the settings, the rollback memory, then the keys of a
// session for this very server and account when one runs, else the master password (asked on
// the terminal or read from --password-fd).
#pragma once

#include "app/open_vault.h"
#include "lib/arguments.h"
#include "lib/settings.h"
#include "platform/version_memory.h"

#include <functional>

namespace ferrolith::cli {

Settings load_settings(const Arguments& args, const EnvLookup& env);
VersionMemory memory_for(const Settings& settings, const EnvLookup& env);
std::function<SecureString()> password_source(const Arguments& args, const Settings& settings);

// The opened vault, its version already remembered as the highest seen.
OpenedVault open_vault_for(const Arguments& args, const EnvLookup& env);

}  // namespace ferrolith::cli
