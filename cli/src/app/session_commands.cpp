// unlock and lock: a session that asks for the master password once.
#include "app/command_table.h"
#include "app/session_client.h"
#include "app/session_server.h"
#include "app/vault_access.h"
#include "lib/errors.h"

#include <iostream>

namespace ferrolith::cli {

namespace {

// The runtime folder is checked first, so without one the command fails before it ends a running
// session or asks for a password. The old session is ended before the new password is tried, so
// after a failed unlock no session is left.
int unlock_command(const Arguments& args, const EnvLookup& env) {
    std::optional<std::string> dir = session_dir(env);
    if (!dir) {
        throw UserError(
            "A session needs XDG_RUNTIME_DIR (the per-user runtime folder your login sets).");
    }
    Settings settings = load_settings(args, env);
    // A session already running for this server and account is replaced by the new one.
    (void)lock_session(settings, env);
    // The same memory serves both steps: open_vault checks the pulled version and item times
    // against it, and only a vault that opened is then recorded.
    VersionMemory memory = memory_for(settings, env);
    // The password is checked against the server before anything is kept.
    OpenedVault vault = open_vault(settings, password_source(args, settings), memory);
    memory.remember(vault.version, (*vault.document)["records"]);
    std::chrono::minutes idle =
        args.idle_minutes ? std::chrono::minutes(*args.idle_minutes) : kDefaultIdle;
    // The keys are moved into the session state, so vault.held must not be used after this. The
    // idle time widens from minutes to milliseconds, 30 becoming 1,800,000. A session that cannot
    // start throws, so the message below is printed only after success.
    start_session({settings.server, settings.account, std::move(vault.held), false}, *dir, idle);
    std::cerr << "ferrolith-cli: unlocked; commands for this server and account ask no password "
                 "until 'ferrolith-cli lock' or "
              << idle.count() << " minutes unused.\n";
    return 0;
}

// Needs no password and returns 0 whether or not a session answered, so locking twice is not an
// error.
int lock_command(const Arguments& args, const EnvLookup& env) {
    Settings settings = load_settings(args, env);
    if (lock_session(settings, env)) {
        std::cerr << "ferrolith-cli: locked.\n";
    } else {
        std::cerr << "ferrolith-cli: no session was open for this server and account.\n";
    }
    return 0;
}

}  // namespace

// The option's value arrives as idle_minutes; without it the handler falls back to kDefaultIdle.
CommandEntry unlock_entry() {
    return {"unlock",
            "",
            0,
            0,
            AfterDashes::Refused,
            {"--idle-timeout"},
            "ask the master password once and keep a session for this server and account",
            "The session is a background process of yours holding the keys in locked memory;\n"
            "it answers only your own processes, through a socket under $XDG_RUNTIME_DIR, and\n"
            "only for the server and account it was opened for. It ends on 'ferrolith-cli lock',\n"
            "after the idle time-out, or at logout.\n\n"
            "Example:\n  ferrolith-cli unlock --idle-timeout 30\n",
            unlock_command};
}

CommandEntry lock_entry() {
    return {"lock",
            "",
            0,
            0,
            AfterDashes::Refused,
            {},
            "end the session for this server and account; its keys are wiped",
            "Example:\n  ferrolith-cli lock\n",
            lock_command};
}

}  // namespace ferrolith::cli
