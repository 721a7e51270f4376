/*
 * Sends one request to a background session over its local socket and reads one reply, with a new
 * connection each time. A missing session, a failed check and a malformed reply all come back as
 * the same empty result, so callers can treat them alike.
 */
#include "app/session_client.h"

#include "platform/local_server.h"
#include "platform/session_socket.h"

#include <iostream>
#include <unistd.h>

namespace ferrolith::cli {

namespace {

// Closes the descriptor on each way out of ask, including the early returns. A copy would close it
// twice.
struct Connection {
    int fd = -1;
    ~Connection() {
        if (fd >= 0) close(fd);
    }
};

// A connection to the session of this server and account, checked to be this user's.
std::optional<SessionFields> ask(const Settings& settings, const EnvLookup& env,
                                 const std::vector<std::string_view>& request) {
    std::optional<std::string> dir = session_dir(env);
    if (!dir || !is_private_dir(*dir)) return std::nullopt;
    Connection c{connect_to(session_socket_path(*dir, settings.server, settings.account))};
    // The order matters: the peer's user is checked before the request is sent.
    if (c.fd < 0 || !peer_is_same_user(c.fd) || !send_message(c.fd, request)) return std::nullopt;
    return receive_message(c.fd);
}

}  // namespace

std::optional<HeldKeys> session_keys(const Settings& settings, const EnvLookup& env) {
    std::optional<SessionFields> reply =
        ask(settings, env, {"keys", settings.server, settings.account});
    // A good reply has four fields: "ok", the login proof, the encryption key and the
    // key-derivation settings. A refusal starts with "error".
    if (!reply || reply->size() != 4 || (*reply)[0] != "ok") return std::nullopt;
    HeldKeys held;
    held.keys.auth_proof = std::move((*reply)[1]);
    const SecureString& key = (*reply)[2];
    held.keys.enc_key.assign(key.begin(), key.end());
    held.kdf.assign((*reply)[3].data(), (*reply)[3].size());
    return held;
}

bool lock_session(const Settings& settings, const EnvLookup& env) {
    std::optional<SessionFields> reply = ask(settings, env, {"lock"});
    return reply && !reply->empty() && (*reply)[0] == "ok";
}

}  // namespace ferrolith::cli
