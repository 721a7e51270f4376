/*
 * Carries loopback connections to a target port, with one thread accepting and two pump threads
 * per connection, one for each direction. mutex_ guards open_fds_ while the accept thread adds
 * sockets and cut_all shuts them down. Carried sockets stay open until the destructor, so a number
 * in open_fds_ cannot come to mean another file while cut_all may still use it.
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ferrolith::testing {

TcpProxy::TcpProxy(int target_port) : target_port_(target_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TcpProxy::~TcpProxy() {
    // The order matters: shutting the listener down wakes accept4, and joining the acceptor
    // ensures that no more pumps are added. cut_all then wakes the pumps so they can be joined,
    // and the sockets are closed last.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    acceptor_.join();
    cut_all();
    for (auto& t : threads_) t.join();
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::close(fd);
}

void TcpProxy::accept_loop() {
    while (!stopping_) {
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(target_port_));
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(client);
            ::close(upstream);
            continue;
        }
        ++made_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(client);
        open_fds_.push_back(upstream);
        threads_.emplace_back(pump, client, upstream);
        threads_.emplace_back(pump, upstream, client);
    }
}

void TcpProxy::pump(int from, int to) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        // When one direction ends, the shutdown below makes the opposite pump's recv on that
        // socket return, so both threads finish.
        if (n <= 0) break;
        if (::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::shutdown(to, SHUT_RDWR);
}

void TcpProxy::cut_all() {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace ferrolith::testing
