// The agent's socket: one listening Unix socket and its connections, served by one poll loop
// over non-blocking descriptors, so a slow or broken client only ever delays itself. Only
// peers of this process's user id are answered.
#pragma once

#include "ssh/agent_protocol.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferrolith::cli::ssh {

// Most connections open at once; more wait in the listen queue.
inline constexpr std::size_t kMaxConnections = 64;

// $XDG_RUNTIME_DIR/ferrolith/ssh-agent.sock, with the folder made 0700 (and checked to be
// ours and closed to others when it exists). A UserError without $XDG_RUNTIME_DIR.
std::string default_socket_path(const std::optional<std::string>& runtime_dir);

class AgentServer {
public:
    // Binds and listens; a UserError when the path is taken by a live agent or is not usable.
    explicit AgentServer(std::string path);
    ~AgentServer();
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    // Serves `keys` until SIGTERM or SIGINT. On SIGHUP calls `reload`, which may replace the
    // keys (its failure is its own to report; the old keys stay served).
    void serve(std::vector<ServedKey>& keys, const std::function<void()>& reload);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    int listen_fd_ = -1;
};

}  // namespace ferrolith::cli::ssh
