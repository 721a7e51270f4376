/*
 * Serves length-prefixed requests on a Unix socket, in one thread and for clients of the same
 * user. LocalServer owns the socket file and the listening descriptor; serve installs the signal
 * handlers and runs a Loop, which polls the signals, the listener and the connections together. A
 * request travels from read_from through process to the answer hook, and its answer from queue
 * through write_to back to the client. Signal handlers do no work beyond writing a byte to
 * signal_pipe, so all state is changed from the loop.
 */
#include "platform/local_server.h"

#include "lib/errors.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <list>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ferrolith::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A wake-up from the signal handlers, read by the poll loop.
int signal_pipe[2] = {-1, -1};

// Uses just write, which is allowed in a signal handler, and restores errno for the code it
// interrupted. The pipe is non-blocking, so a full one cannot hang the handler.
void on_signal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    (void)!write(signal_pipe[1], &b, 1);
    errno = saved;
}

void install_signals() {
    // The pipe is made once and kept for the life of the process; a later serve reuses it.
    if (signal_pipe[0] < 0) {
        if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw VaultError("Cannot set up the signal handling of the local socket.");
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// The soft limit raised to the hard one: the only cap on connections is the system's.
std::size_t descriptor_limit() {
    // If the limit cannot be read, 1024 is assumed. An unlimited setting becomes 2^20, which keeps
    // the result a usable number for the caller that halves it.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    if (lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    return lim.rlim_cur == RLIM_INFINITY ? std::size_t(1) << 20 : std::size_t(lim.rlim_cur);
}

sockaddr_un address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with Linux's 108-byte field, 107 characters
    // are the most that fit.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        throw UserError("The socket path is empty or longer than a Unix socket path may be.");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// A socket left by a server that ended is removed; a live one, or anything that is not a
// socket, is left alone.
void clear_stale_socket(const std::string& path, const sockaddr_un& addr) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    // lstat does not follow links, so a symbolic link is refused here even when it points to a
    // socket.
    if (!S_ISSOCK(st.st_mode)) throw UserError("The socket path " + path + " is not a socket.");
    // Connecting is the test of life: a socket file whose server has ended still exists but
    // refuses connections.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (live) throw UserError("Something already listens on " + path + ".");
    unlink(path.c_str());
}

// The state of one client. At most one answer is pending in out, with sent marking how much of it
// has gone; in may already hold the start of further requests.
struct Connection {
    explicit Connection(int socket) : fd(socket) {}

    int fd;
    LocalPeer peer;
    SecureBytes in;   // the message under way, and what followed it
    SecureBytes out;  // the answer being written
    std::size_t sent = 0;
    bool closing = false;                    // close once `out` is written
    bool doomed = false;                     // closed to make room, at the end of this round
    Clock::time_point since = Clock::now();  // when the exchange under way began
    Clock::time_point last_used = Clock::now();

    bool exchanging() const { return !in.empty() || !out.empty(); }
};

// Frames a message as a four-byte length, highest byte first, then the body: 300 bytes are
// announced as 0, 0, 1, 44.
void queue(Connection& c, const SecureBytes& body) {
    std::uint32_t n = static_cast<std::uint32_t>(body.size());
    unsigned char len[4] = {static_cast<unsigned char>(n >> 24),
                            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
                            static_cast<unsigned char>(n)};
    c.out.insert(c.out.end(), len, len + 4);
    c.out.insert(c.out.end(), body.begin(), body.end());
}

// The poll loop and its connections. It keeps references to the options and hooks, which must
// outlive it, and closes the client descriptors but not the listening one, which belongs to
// LocalServer.
class Loop {
public:
    Loop(int listen_fd, const LocalServerOptions& options, const LocalServerHooks& hooks)
        : listen_fd_(listen_fd),
          options_(options),
          hooks_(hooks),
          max_forwarded_(descriptor_limit() / 2) {}
    ~Loop() {
        for (Connection& c : connections_) close(c.fd);
    }

    void run() {
        while (!done_ && hooks_.keep_serving()) {
            // Rebuilt each round with a fixed layout: slot 0 is the signal pipe, slot 1 the
            // listener, and the connections follow from slot 2 in list order. serve_connections
            // relies on that order.
            std::vector<pollfd> fds;
            fds.push_back({signal_pipe[0], POLLIN, 0});
            bool listening = Clock::now() >= listen_paused_until_;
            fds.push_back({listen_fd_, static_cast<short>(listening ? POLLIN : 0), 0});
            for (const Connection& c : connections_) {
                // A connection with an answer pending is polled for writing alone, which is what
                // holds back its next request.
                short events = !c.out.empty() ? POLLOUT : (c.closing ? 0 : POLLIN);
                fds.push_back({c.fd, events, 0});
            }
            if (poll(fds.data(), fds.size(), next_wake_ms()) < 0) {
                // The interrupting signal has left its byte in the pipe, so the next poll returns
                // at once and handles it.
                if (errno == EINTR) continue;
                throw VaultError("The " + options_.what + "'s poll loop failed.");
            }
            if (fds[0].revents & POLLIN) take_signals();
            if (done_) break;
            serve_connections(fds);
            if (done_) break;
            // Accepting comes last, because connections added earlier in the round would have no
            // slot in fds.
            if (fds[1].revents & POLLIN) accept_all();
        }
    }

private:
    // Gives the shortest of the regular wake-up, the time left to any exchange under way and the
    // rest of a listening pause.
    int next_wake_ms() const {
        auto now = Clock::now();
        auto wake = options_.wake_every;
        for (const Connection& c : connections_) {
            if (!c.exchanging()) continue;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                c.since + options_.message_deadline - now);
            wake = std::min(wake, std::max(left, std::chrono::milliseconds(0)));
        }
        if (now < listen_paused_until_) {
            wake = std::min(wake, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      listen_paused_until_ - now));
        }
        // The casts round down, so 2.7 ms left counts as 2; adding one wakes the loop after the
        // deadline instead of spinning just before it. It also keeps the timeout above zero.
        return static_cast<int>(wake.count()) + 1;
    }

    // Empties the pipe, so several hangups in one batch lead to one call of the hook. Without that
    // hook SIGHUP ends the server like the other signals, and an ending signal in the same batch
    // takes precedence.
    void take_signals() {
        unsigned char sig = 0;
        bool hangup = false;
        while (read(signal_pipe[0], &sig, 1) == 1) {
            if (sig == SIGHUP && hooks_.on_hangup)
                hangup = true;
            else
                done_ = true;
        }
        if (hangup && !done_) hooks_.on_hangup();
    }

    void serve_connections(const std::vector<pollfd>& fds) {
        auto now = Clock::now();
        // i follows the poll slots while the iterator follows the list. It advances for dropped
        // connections too, since their slots remain in fds.
        std::size_t i = 2;
        for (auto it = connections_.begin(); it != connections_.end() && !done_; ++i) {
            short rev = i < fds.size() ? fds[i].revents : 0;
            bool keep = true;
            // Readable data is taken before a hangup is considered, so a client that sends a
            // request and closes its side still has it read.
            if (rev & POLLOUT)
                keep = write_to(*it);
            else if (rev & POLLIN)
                keep = read_from(*it);
            else if (rev & (POLLHUP | POLLERR | POLLNVAL))
                keep = false;
            // Begun and not finished in time: it holds nothing any longer.
            if (keep && it->exchanging() && now - it->since >= options_.message_deadline)
                keep = false;
            if (keep && !it->doomed) {
                ++it;
            } else {
                drop(it);
            }
        }
        // Connections are marked as doomed during the walk and removed here, because erasing
        // another one midway would put the list out of step with the poll slots.
        drop_doomed();
    }

    void drop_doomed() {
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->doomed)
                drop(it);
            else
                ++it;
        }
    }

    // Leaves the iterator on the following connection, so callers must not advance it after a
    // drop.
    void drop(std::list<Connection>::iterator& it) {
        wipe(it->in.data(), it->in.size());
        close(it->fd);
        it = connections_.erase(it);
    }

    // False when the connection is finished.
    bool read_from(Connection& c) {
        unsigned char buf[16384];
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // Time starts with the first byte and is not renewed by later ones, so a client cannot
        // hold an exchange open by sending slowly.
        if (c.in.empty() && c.out.empty()) c.since = Clock::now();
        c.in.insert(c.in.end(), buf, buf + n);
        wipe(buf, static_cast<std::size_t>(n));
        return process(c);
    }

    bool write_to(Connection& c) {
        ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<std::size_t>(n);
        // A partial write keeps its place in sent and continues when poll next reports room.
        if (c.sent < c.out.size()) return true;
        wipe(c.out.data(), c.out.size());
        c.out.clear();
        c.sent = 0;
        if (c.closing) return false;
        c.since = Clock::now();  // a request that followed begins its own time now
        // The next request may already be complete in c.in. No new data would then arrive to wake
        // the loop for it, so it is processed right away.
        return process(c);
    }

    // Answers the first complete request, if any. One at a time: nothing more is read until
    // the answer is written, so a client that never reads cannot grow this process's memory.
    bool process(Connection& c) {
        if (c.closing || !c.out.empty() || c.in.size() < 4) return true;
        std::size_t length = (std::size_t(c.in[0]) << 24) | (std::size_t(c.in[1]) << 16) |
                             (std::size_t(c.in[2]) << 8) | std::size_t(c.in[3]);
        // Refused on the length alone, before the body arrives. Where the next message starts is
        // then unknown, so the input is discarded and the connection closes, after the refusal if
        // there is one.
        if (length == 0 || length > options_.max_message) {
            wipe(c.in.data(), c.in.size());
            c.in.clear();
            if (!options_.refusal) return false;
            queue(c, *options_.refusal);
            c.closing = true;
            return true;
        }
        if (c.in.size() < 4 + length) return true;
        // The answer hook can change the peer's forwarded flag. Comparing before and after runs
        // the bounds check when a connection becomes forwarded, not on every later request.
        bool was_forwarded = c.peer.forwarded;
        LocalAnswer a = hooks_.answer(
            c.peer, std::string_view(reinterpret_cast<const char*>(c.in.data() + 4), length));
        // Erasing alone would leave the request's bytes in the buffer. Anything received after it
        // moves to the front for the next call.
        wipe(c.in.data(), 4 + length);
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(4 + length));
        c.last_used = Clock::now();
        if (a.body) queue(c, *a.body);
        if (a.end) {
            end_with(c);
            return false;
        }
        if (c.peer.forwarded && !was_forwarded) keep_forwarded_in_bounds(c);
        // With nothing to send the connection ends now; otherwise write_to ends it once the answer
        // is out.
        if (a.close) {
            if (c.out.empty()) return false;
            c.closing = true;
        }
        return true;
    }

    // The answer that ends the server goes only once `before_end` has run (for the session:
    // its socket is gone and its keys wiped), and is given a moment to be written.
    void end_with(Connection& c) {
        hooks_.before_end();
        auto until = Clock::now() + std::chrono::seconds(1);
        // The loop is not run again for this answer, so it is sent here, in waits of up to 100 ms
        // and for about one second in all. A client that does not read cannot delay the end
        // further.
        while (c.sent < c.out.size() && Clock::now() < until) {
            pollfd p{c.fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            if (n > 0) c.sent += static_cast<std::size_t>(n);
        }
        done_ = true;
    }

    // Forwarded connections beyond their half of the descriptors: the oldest idle one goes.
    void keep_forwarded_in_bounds(const Connection& newest) {
        // With a limit of 1024 descriptors the bound is 512, and the 513th forwarded connection
        // dooms one other. If the others are all busy, the count stays above the bound for now.
        std::size_t forwarded = 0;
        for (const Connection& c : connections_) forwarded += c.peer.forwarded && !c.doomed;
        while (forwarded > max_forwarded_) {
            if (!close_oldest_idle_forwarded(&newest)) return;
            --forwarded;
        }
    }

    // Picks the forwarded connection unused for longest. One in the middle of an exchange is
    // passed over, as is spare, which lets the newcomer survive its own arrival. The choice is
    // marked, not closed.
    bool close_oldest_idle_forwarded(const Connection* spare) {
        auto oldest = connections_.end();
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (!it->peer.forwarded || it->doomed || it->exchanging() || &*it == spare) continue;
            if (oldest == connections_.end() || it->last_used < oldest->last_used) oldest = it;
        }
        if (oldest == connections_.end()) return false;
        oldest->doomed = true;
        return true;
    }

    void accept_all() {
        for (;;) {
            // Accepts until the queue is empty, which depends on the listener being non-blocking;
            // otherwise the last call would stall every client.
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) out_of_descriptors();
                return;
            }
            // Checked before a connection is made of the descriptor, so nothing another user sends
            // is read.
            if (!peer_is_same_user(fd)) {
                close(fd);
                continue;
            }
            connections_.emplace_back(fd);
        }
    }

    // Room is made from forwarded connections; when there are none to spare, new clients
    // wait in the listen queue for a moment instead of the loop spinning.
    void out_of_descriptors() {
        if (!said_out_of_descriptors_) {
            said_out_of_descriptors_ = true;
            std::cerr << "ferrolith-cli: the " << options_.what
                      << " has reached the system's limit of " << descriptor_limit()
                      << " open descriptors; new connections wait until others close.\n";
        }
        // Called after serve_connections has finished its walk, so the list may be changed at
        // once. The waiting client stays queued and is accepted in a later round.
        if (close_oldest_idle_forwarded(nullptr))
            drop_doomed();
        else
            listen_paused_until_ = Clock::now() + std::chrono::milliseconds(100);
    }

    int listen_fd_;
    const LocalServerOptions& options_;
    const LocalServerHooks& hooks_;
    std::size_t max_forwarded_;
    // A list, so that iterators and references to the other connections stay valid when one is
    // added or erased.
    std::list<Connection> connections_;
    // Starts at the clock's epoch, which has passed, so listening is not paused at first.
    Clock::time_point listen_paused_until_{};
    bool said_out_of_descriptors_ = false;
    bool done_ = false;
};

}  // namespace

// The kernel supplies the peer's user id, so the client cannot state its own. A failed query
// counts as a different user.
bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == geteuid();
}

LocalServer::LocalServer(std::string path, LocalServerOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    sockaddr_un addr = address_of(path_);
    clear_stale_socket(path_, addr);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw VaultError("Cannot create the " + options_.what + "'s socket.");
    // The mask gives the socket file mode 0600 from the moment bind creates it, with no gap before
    // a chmod. It applies to the whole process, so the old one is restored straight after.
    mode_t old = umask(0177);
    int bound = bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int bind_error = errno;
    umask(old);
    if (bound != 0 || listen(fd_, 128) != 0) {
        // bind succeeded, so the error to report is the one listen has just set.
        if (bound == 0) bind_error = errno;
        close(fd_);
        fd_ = -1;
        throw UserError("Cannot listen on " + path_ + ": " + std::strerror(bind_error));
    }
    struct stat st {};
    // Device and inode identify the very file created here, for socket_is_ours to compare later.
    if (lstat(path_.c_str(), &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
}

LocalServer::~LocalServer() {
    remove_socket();
}

void LocalServer::serve(const LocalServerHooks& hooks) {
    install_signals();
    // The Loop is a temporary: its client connections close when this statement ends, while the
    // listening socket stays open until remove_socket.
    Loop(fd_, options_, hooks).run();
}

bool LocalServer::socket_is_ours() const {
    struct stat now {};
    return lstat(path_.c_str(), &now) == 0 && now.st_ino == ino_ && now.st_dev == dev_;
}

// Unlinks the path only while it still names our file, since another server may have put its own
// there. fd_ becomes -1, so a second call, such as the destructor's, does nothing.
void LocalServer::remove_socket() {
    if (fd_ < 0) return;
    if (socket_is_ours()) unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
}

// Closes this process's descriptor but keeps the socket file, so a process holding its own copy
// can go on listening. With fd_ at -1 the destructor will not remove the file either.
void LocalServer::leave_to_other_process() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace ferrolith::cli
