#include "ssh/agent_server.h"

#include "lib/errors.h"
#include "lib/secure_memory.h"

#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ferrolith::cli::ssh {

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    (void)!write(signal_pipe[1], &b, 1);
    errno = saved;
}

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void install_signals() {
    if (signal_pipe[0] < 0) {
        if (pipe(signal_pipe) != 0) throw VaultError("Cannot set up the agent's signal handling.");
        set_nonblocking(signal_pipe[0]);
        set_nonblocking(signal_pipe[1]);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

sockaddr_un address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        throw UserError("The socket path is empty or longer than a Unix socket path may be.");
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// A socket left behind by an agent that ended is removed; a live one, or anything that is not
// a socket, is left alone.
void clear_stale_socket(const std::string& path, const sockaddr_un& addr) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (!S_ISSOCK(st.st_mode)) {
        throw UserError("The socket path " + path + " exists and is not a socket.");
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (live) throw UserError("An agent already listens on " + path + ".");
    unlink(path.c_str());
}

struct Connection {
    int fd;
    SecureBytes in;
    SecureBytes out;
    std::size_t sent = 0;
    bool closing = false;  // close once `out` is written
    ConnectionState state;
};

void queue(Connection& c, const SecureBytes& body) {
    std::uint32_t n = static_cast<std::uint32_t>(body.size());
    unsigned char len[4] = {static_cast<unsigned char>(n >> 24),
                            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
                            static_cast<unsigned char>(n)};
    c.out.insert(c.out.end(), len, len + 4);
    c.out.insert(c.out.end(), body.begin(), body.end());
}

// Answers the first complete request, if any. One at a time: no further request is read
// until the answer is written, so a client that never reads cannot grow the agent's memory.
void process(Connection& c, const std::vector<ServedKey>& keys) {
    if (c.closing || !c.out.empty() || c.in.size() < 4) return;
    std::size_t length = (std::size_t(c.in[0]) << 24) | (std::size_t(c.in[1]) << 16) |
                         (std::size_t(c.in[2]) << 8) | std::size_t(c.in[3]);
    if (length == 0 || length > kMaxMessage) {
        queue(c, SecureBytes{kFailure});
        c.closing = true;
        c.in.clear();
        return;
    }
    if (c.in.size() < 4 + length) return;
    std::string_view request(reinterpret_cast<const char*>(c.in.data() + 4), length);
    queue(c, answer(keys, c.state, request));
    wipe(c.in.data(), 4 + length);
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(4 + length));
}

// False when the connection is finished.
bool read_from(Connection& c, const std::vector<ServedKey>& keys) {
    unsigned char buf[16384];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.in.insert(c.in.end(), buf, buf + n);
    wipe(buf, static_cast<std::size_t>(n));
    process(c, keys);
    return true;
}

bool write_to(Connection& c, const std::vector<ServedKey>& keys) {
    ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.sent += static_cast<std::size_t>(n);
    if (c.sent < c.out.size()) return true;
    c.out.clear();
    c.sent = 0;
    if (c.closing) return false;
    process(c, keys);
    return true;
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

}  // namespace

std::string default_socket_path(const std::optional<std::string>& runtime_dir) {
    if (!runtime_dir || runtime_dir->empty() || (*runtime_dir)[0] != '/') {
        throw UserError("$XDG_RUNTIME_DIR is not set; give the agent a socket with --socket PATH.");
    }
    std::string dir = *runtime_dir + "/ferrolith";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw UserError("Cannot create the folder " + dir + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        throw UserError("The folder " + dir +
                        " must be a folder of this user that no one else may open (0700).");
    }
    return dir + "/ssh-agent.sock";
}

AgentServer::AgentServer(std::string path) : path_(std::move(path)) {
    sockaddr_un addr = address_of(path_);
    clear_stale_socket(path_, addr);
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) throw VaultError("Cannot create the agent's socket.");
    mode_t old = umask(0177);
    int bound = bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int bind_error = errno;
    umask(old);
    if (bound != 0 || listen(listen_fd_, 16) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        throw UserError("Cannot listen on " + path_ + ": " + std::strerror(bind_error));
    }
}

AgentServer::~AgentServer() {
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(path_.c_str());
    }
}

void AgentServer::serve(std::vector<ServedKey>& keys, const std::function<void()>& reload) {
    install_signals();
    std::list<Connection> connections;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({signal_pipe[0], POLLIN, 0});
        fds.push_back(
            {listen_fd_, static_cast<short>(connections.size() < kMaxConnections ? POLLIN : 0), 0});
        for (const Connection& c : connections) {
            short events = c.out.empty() ? (c.closing ? 0 : POLLIN) : POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw VaultError("The agent's poll loop failed.");
        }
        if (fds[0].revents & POLLIN) {
            unsigned char sig = 0;
            bool stop = false, hup = false;
            while (read(signal_pipe[0], &sig, 1) == 1) {
                if (sig == SIGHUP)
                    hup = true;
                else
                    stop = true;
            }
            if (stop) break;
            if (hup) reload();
        }
        std::size_t i = 2;
        for (auto it = connections.begin(); it != connections.end(); ++i) {
            short rev = fds[i].revents;
            bool keep = true;
            if (rev & POLLOUT)
                keep = write_to(*it, keys);
            else if (rev & POLLIN)
                keep = read_from(*it, keys);
            else if (rev & (POLLHUP | POLLERR | POLLNVAL))
                keep = false;
            if (keep) {
                ++it;
            } else {
                close(it->fd);
                it = connections.erase(it);
            }
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) break;
                if (!same_user(fd) || connections.size() >= kMaxConnections) {
                    close(fd);
                    continue;
                }
                connections.push_back(Connection{fd, {}, {}, 0, false, {}});
            }
        }
    }
    for (Connection& c : connections) close(c.fd);
}

}  // namespace ferrolith::cli::ssh
