#include "app/session_server.h"

#include "lib/errors.h"
#include "platform/background.h"

#include <algorithm>

namespace ferrolith::cli {

namespace {

// How often the session looks whether its socket file is still there.
constexpr std::chrono::seconds kSocketCheck{15};

SessionFields fields(std::initializer_list<std::string_view> list) {
    SessionFields out;
    for (std::string_view f : list) out.emplace_back(f.data(), f.size());
    return out;
}

SessionFields keys_request(const SessionFields& request, SessionState& state) {
    // Byte-for-byte the normalised address and account: a command for another server or
    // account never receives this proof.
    if (request.size() != 3 || std::string_view(request[1]) != state.server ||
        std::string_view(request[2]) != state.account) {
        return fields({"error", "This session belongs to another server or account."});
    }
    const SecureBytes& key = state.held.keys.enc_key;
    return fields({"ok", state.held.keys.auth_proof,
                   std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                   state.held.kdf});
}

SessionFields lock_request(const SessionFields&, SessionState& state) {
    state.ending = true;
    return fields({"ok"});
}

SessionFields status_request(const SessionFields&, SessionState& state) {
    return fields({"ok", state.server, state.account});
}

void wipe_state(SessionState& state) {
    wipe(state.held.keys.auth_proof.data(), state.held.keys.auth_proof.size());
    wipe(state.held.keys.enc_key.data(), state.held.keys.enc_key.size());
    state.held.keys.auth_proof.clear();
    state.held.keys.enc_key.clear();
}

SecureBytes encoded(const SessionFields& reply) {
    std::vector<std::string_view> views(reply.begin(), reply.end());
    SecureString body = encode_fields(views);
    return SecureBytes(body.begin(), body.end());
}

}  // namespace

const std::map<std::string, SessionHandler>& session_handlers() {
    static const std::map<std::string, SessionHandler> handlers = {
        {"keys", keys_request},
        {"lock", lock_request},
        {"status", status_request},
    };
    return handlers;
}

LocalServerOptions session_socket_options(std::chrono::milliseconds idle) {
    LocalServerOptions o;
    o.what = "session";
    o.max_message = kMaxSessionMessage;
    o.message_deadline = std::chrono::milliseconds(kSessionIoTimeoutMs);
    // Often enough to end close to the idle time, and to notice the socket file gone.
    o.wake_every = std::clamp<std::chrono::milliseconds>(idle / 10, std::chrono::milliseconds(20),
                                                         kSocketCheck);
    return o;
}

void serve_session(LocalServer& server, SessionState& state, std::chrono::milliseconds idle) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_used = Clock::now();
    LocalServerHooks hooks;
    hooks.answer = [&](LocalPeer&, std::string_view body) {
        LocalAnswer a;
        std::optional<SessionFields> request = decode_fields(body);
        if (!request) {
            a.close = true;
            return a;
        }
        auto handler = session_handlers().find(std::string(std::string_view((*request)[0])));
        a.body = encoded(handler == session_handlers().end() ? fields({"error", "Unknown request."})
                                                             : handler->second(*request, state));
        last_used = Clock::now();
        a.end = state.ending;
        return a;
    };
    hooks.keep_serving = [&] {
        return !state.ending && server.socket_is_ours() && Clock::now() - last_used < idle;
    };
    // A lock is answered only once the socket is gone and the keys are wiped: when 'lock'
    // says "locked", nothing is left to find. The socket goes first, so that no command finds
    // the session once it has begun to end.
    hooks.before_end = [&] {
        server.remove_socket();
        wipe_state(state);
    };
    server.serve(hooks);
    hooks.before_end();
}

void start_session(SessionState state, const std::string& dir, std::chrono::milliseconds idle) {
    make_private_dir(dir);
    std::string path = session_socket_path(dir, state.server, state.account);
    std::optional<LocalServer> server;
    try {
        server.emplace(path, session_socket_options(idle));
    } catch (const std::exception& e) {
        wipe_state(state);
        throw VaultError(std::string("Could not open the session socket: ") + e.what());
    }
    // The socket is bound before the fork: once this returns, commands find the session.
    bool started = run_detached(server->fd(), [&] {
        // Memory locks are not inherited across fork: lock this process and the keys again.
        harden_process();
        lock_pages(state.held.keys.auth_proof.data(), state.held.keys.auth_proof.size());
        lock_pages(state.held.keys.enc_key.data(), state.held.keys.enc_key.size());
        serve_session(*server, state, idle);
    });
    wipe_state(state);
    if (!started) throw VaultError("Could not start the session.");
    server->leave_to_other_process();
}

}  // namespace ferrolith::cli
