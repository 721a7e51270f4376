// A Unix socket that serves processes of this user, for the SSH agent and the session: one poll
// loop over non-blocking connections, each carrying requests and answers framed as a 4-byte
// big-endian length and that many bytes, one request answered at a time. What others hold
// cannot stop it:
// - a peer of another user id is closed at once, unanswered;
// - a connection that has begun a message (or not read its answer) has `message_deadline` to
//   finish, then it is closed; one with no message under way costs only its descriptor;
// - there is no count of connections but the system's limit on descriptors (raised to its
//   hard limit), which is named in one line on standard error when reached;
// - connections the protocol marks as forwarded (reaching this machine from another one) may
//   hold at most half of the descriptors: beyond that their oldest idle one is closed, so they
//   never take the room local ones need.
#pragma once

#include "lib/secure_memory.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ferrolith::cli {

struct LocalPeer {
    bool forwarded = false;  // set by the protocol; never cleared
};

struct LocalAnswer {
    std::optional<SecureBytes> body;  // nothing: no answer is written
    bool close = false;               // the connection ends once the answer is written
    bool end = false;                 // the server ends: `before_end` runs, then the answer goes
};

struct LocalServerOptions {
    std::string what;  // "agent", "session": names the server in its line on standard error
    std::size_t max_message = 64 * 1024;
    // Written to a connection whose announced message is empty or too large, before it is closed.
    std::optional<SecureBytes> refusal;
    std::chrono::milliseconds message_deadline{5000};
    // How often `keep_serving` is asked while nothing happens.
    std::chrono::milliseconds wake_every{15000};
};

struct LocalServerHooks {
    std::function<LocalAnswer(LocalPeer&, std::string_view request)> answer;
    // Asked at every wake-up; false ends the server.
    std::function<bool()> keep_serving = [] { return true; };
    // SIGHUP; without it, SIGHUP ends the server like SIGTERM and SIGINT.
    std::function<void()> on_hangup;
    // Runs before the answer that ends the server is written.
    std::function<void()> before_end = [] {};
};

// True when the process at the other end of a connected Unix socket runs as this user.
bool peer_is_same_user(int fd);

class LocalServer {
public:
    // Binds and listens at `path` with mode 0600. A socket file nobody answers on is
    // replaced; a UserError when a live server listens there or the path is not a socket.
    LocalServer(std::string path, LocalServerOptions options);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Serves until SIGTERM or SIGINT, an answer that ends it, or keep_serving() is false.
    void serve(const LocalServerHooks& hooks);

    // Whether the socket file at the path is still the one bound here.
    bool socket_is_ours() const;
    // Removes the socket file (if still ours) and stops listening: no client finds it after.
    void remove_socket();
    // In a process that forked off the one that serves: closes the descriptor and leaves the
    // socket file to the other process.
    void leave_to_other_process();

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    std::string path_;
    LocalServerOptions options_;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace ferrolith::cli
