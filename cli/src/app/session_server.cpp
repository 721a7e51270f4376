#include "app/session_server.h"

#include "lib/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ferrolith::cli {

namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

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

bool same_socket(const std::string& path, const struct stat& bound) {
    struct stat now {};
    return lstat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino &&
           now.st_dev == bound.st_dev;
}

// The reply to one request, or nothing for another user's process (not even an error).
std::optional<SessionFields> respond(int client, SessionState& state) {
    if (!peer_is_same_user(client)) return std::nullopt;
    std::optional<SessionFields> request = receive_message(client);
    if (!request) return std::nullopt;
    auto handler = session_handlers().find(std::string((*request)[0].data(), (*request)[0].size()));
    if (handler == session_handlers().end()) return fields({"error", "Unknown request."});
    return handler->second(*request, state);
}

void send_reply(int client, const SessionFields& reply) {
    std::vector<std::string_view> views(reply.begin(), reply.end());
    (void)send_message(client, views);
}

void wipe_state(SessionState& state) {
    wipe(state.held.keys.auth_proof.data(), state.held.keys.auth_proof.size());
    wipe(state.held.keys.enc_key.data(), state.held.keys.enc_key.size());
    state.held.keys.auth_proof.clear();
    state.held.keys.enc_key.clear();
}

// The socket goes first, so that no command finds the session once it has begun to end.
void end_session(int listen_fd, const std::string& socket_path, const struct stat& bound,
                 SessionState& state) {
    if (same_socket(socket_path, bound)) unlink(socket_path.c_str());
    close(listen_fd);
    wipe_state(state);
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

void serve_session(int listen_fd, const std::string& socket_path, SessionState& state,
                   std::chrono::milliseconds idle) {
    struct stat bound {};
    (void)lstat(socket_path.c_str(), &bound);
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_used = Clock::now();
    while (!state.ending && !stop_requested) {
        auto left =
            idle - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_used);
        if (left.count() <= 0) break;
        auto wait = std::min<std::chrono::milliseconds>(left, kSocketCheck);
        pollfd p{listen_fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(wait.count()));
        if (!same_socket(socket_path, bound)) break;
        if (ready <= 0) continue;
        int client = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::optional<SessionFields> reply = respond(client, state);
        // A lock is answered only once the socket is gone and the keys are wiped: when
        // 'lock' says "locked", nothing is left to find.
        if (state.ending) end_session(listen_fd, socket_path, bound, state);
        if (reply) send_reply(client, *reply);
        close(client);
        if (state.ending) return;
        last_used = Clock::now();
    }
    end_session(listen_fd, socket_path, bound, state);
}

void start_session(SessionState state, const std::string& dir, std::chrono::milliseconds idle) {
    make_private_dir(dir);
    std::string path = session_socket_path(dir, state.server, state.account);
    int listen_fd = listen_at(path);
    if (listen_fd < 0) {
        wipe_state(state);
        throw VaultError(std::string("Could not open the session socket: ") + std::strerror(errno) +
                         ".");
    }
    // The socket is bound before the fork: once this returns, commands find the session.
    pid_t first = fork();
    if (first < 0) {
        close(listen_fd);
        unlink(path.c_str());
        wipe_state(state);
        throw VaultError("Could not start the session.");
    }
    if (first == 0) {
        // Detached from the terminal and from this command, so that it outlives both.
        setsid();
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Nothing else inherited stays open: a pipe held here would keep a caller waiting.
        if (listen_fd != 3) {
            dup2(listen_fd, 3);
            listen_fd = 3;
        }
        close_range(4, ~0U, 0);
        if (chdir("/") != 0) _exit(1);
        // Memory locks are not inherited across fork: lock this process and the keys again.
        harden_process();
        lock_pages(state.held.keys.auth_proof.data(), state.held.keys.auth_proof.size());
        lock_pages(state.held.keys.enc_key.data(), state.held.keys.enc_key.size());
        struct sigaction stop {};
        stop.sa_handler = request_stop;
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &stop, nullptr);
        signal(SIGPIPE, SIG_IGN);
        serve_session(listen_fd, path, state, idle);
        _exit(0);
    }
    close(listen_fd);
    wipe_state(state);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace ferrolith::cli
