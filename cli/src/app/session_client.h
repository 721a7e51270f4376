// Commands talking to a running session: the keys for this server and account, and lock.
#pragma once

#include "app/open_vault.h"
#include "lib/arguments.h"
#include "lib/settings.h"

#include <optional>

namespace ferrolith::cli {

// The keys of the session for exactly this server and account; nothing when none runs (or its
// folder is not private, or it answers as it should not).
std::optional<HeldKeys> session_keys(const Settings& settings, const EnvLookup& env);

// Ends the session for this server and account; false when none ran.
bool lock_session(const Settings& settings, const EnvLookup& env);

}  // namespace ferrolith::cli
