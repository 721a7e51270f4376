// What every command shares: standard output, settings, the version memory and the password.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/open_vault.h"
#include "lib/arguments.h"
#include "lib/secure_memory.h"
#include "lib/settings.h"
#include "platform/version_memory.h"

namespace ferrolith::cli {

// Writes all of `text` to standard output; a UserError when it cannot.
void write_out(std::string_view text);

// The content of a file no larger than `limit` bytes; nothing when it cannot be opened.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit,
                                           const char* what);

Settings load_settings(const Arguments& args, const EnvLookup& env);
VersionMemory memory_for(const Settings& settings, const EnvLookup& env);
std::function<SecureString()> password_source(const Arguments& args, const Settings& settings);

int list_command(const Arguments& args, const OpenedVault& vault);
int get_command(const Arguments& args, const OpenedVault& vault);
int totp_command(const Arguments& args, const OpenedVault& vault);
int run_with_secrets(const Arguments& args, const EnvLookup& env);
int ssh_agent_command(const Arguments& args, const EnvLookup& env);

}  // namespace ferrolith::cli
