// The session process: holds the keys that opened the vault for one server and account, in
// locked memory wiped when it ends, and hands them only to processes of the same user that ask
// for that very server and account. It ends on `lock`, after the idle time, on SIGTERM/SIGHUP,
// or when its socket file goes away (the runtime folder is removed at logout).
#pragma once

#include "app/open_vault.h"
#include "platform/local_server.h"
#include "platform/session_socket.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace ferrolith::cli {

inline constexpr std::chrono::minutes kDefaultIdle{10};

struct SessionState {
    std::string server;  // normalised, as Settings holds it
    std::string account;
    HeldKeys held;
    bool ending = false;  // set by a handler (lock) to end the session after its answer
};

// A request's answer; the first field is "ok" or "error" (then a message).
using SessionHandler = std::function<SessionFields(const SessionFields& request, SessionState&)>;
// Requests by name: keys, lock, status. Other features add theirs here.
const std::map<std::string, SessionHandler>& session_handlers();

// How the session's socket is served: its message limit and its deadline.
LocalServerOptions session_socket_options(std::chrono::milliseconds idle);

// Answers requests on `server` until the session ends; the socket file is removed then.
void serve_session(LocalServer& server, SessionState& state, std::chrono::milliseconds idle);

// Starts the session process in the background and returns once its socket answers; a
// VaultError when it cannot. The state's keys are wiped in this process.
void start_session(SessionState state, const std::string& dir, std::chrono::milliseconds idle);

}  // namespace ferrolith::cli
