/*
 * Speaks HTTP/1.1 over a plain socket, so a test decides which bytes go out and when. Received
 * bytes collect in pending_, and parse cuts one complete answer at a time from its front, leaving
 * the rest for the next read_answer. Once a read finds the connection closed or failed, eof_ stays
 * set and no further reads are tried.
 */
#include "support/raw_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ferrolith::testing {

namespace {
using SteadyClock = std::chrono::steady_clock;

int remaining_ms(SteadyClock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // A negative timeout would make poll wait without limit, so a passed deadline becomes 0.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
}  // namespace

RawConnection::RawConnection(int port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The source port stays 0, so the kernel picks one and only the source address is fixed.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd_);
        // connected() and the destructor go by fd_, so -1 reports the failure and prevents a
        // second close.
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed connection into an error instead of a SIGPIPE that would end the test
        // process.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawConnection::parse(RawAnswer& out) {
    auto end = pending_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    // The head keeps the CRLF of its last header, so the scan below can step from line to line by
    // CRLF. The status line is skipped.
    std::string head = pending_.substr(0, end + 2);
    std::size_t length = 0;
    for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0) {
            length = std::strtoull(head.c_str() + at + 15, nullptr, 10);
        }
    }
    // Nothing is consumed until the whole answer is there. With the blank line found at offset 40
    // and a Content-Length of 10, that takes 40 + 4 + 10 = 54 bytes.
    if (pending_.size() < end + 4 + length) return false;
    out.head = head;
    // In "HTTP/1.1 200" the code starts at offset 9 and ends at 12; a shorter head gives status 0.
    out.status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    out.body = pending_.substr(end + 4, length);
    pending_.erase(0, end + 4 + length);
    if (out.status == 100) {  // an interim answer: the real one follows
        out = RawAnswer{};
        return parse(out);
    }
    return true;
}

RawAnswer RawConnection::read_answer(std::chrono::milliseconds timeout) {
    RawAnswer out;
    auto deadline = SteadyClock::now() + timeout;
    while (!parse(out)) {
        // parse runs before this check, so an answer that arrived in full before the close is
        // still returned.
        if (eof_) {
            out.closed = true;
            return out;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return out;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            eof_ = true;
        else
            pending_.append(buf, static_cast<std::size_t>(n));
    }
    // Closed right after the answer?
    if (pending_.empty() && !eof_) {
        pollfd p{fd_, POLLIN, 0};
        // The zero timeout only looks at what is already known, and MSG_PEEK leaves a waiting byte
        // in the socket for the next read.
        if (::poll(&p, 1, 0) > 0) {
            char c;
            if (::recv(fd_, &c, 1, MSG_PEEK) <= 0) eof_ = true;
        }
    }
    out.closed = eof_;
    return out;
}

RawAnswer RawConnection::send_until_answered(const std::string& head, const std::string& filler,
                                             std::size_t max_bytes) {
    bool open = send(head);
    std::size_t sent = head.size();
    while (open && sent < max_bytes) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) break;  // something came back: stop sending
        // Non-blocking: a server that stopped reading leaves the socket buffer full.
        ssize_t n = ::send(fd_, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waiting for input as well as for buffer space lets an early answer end the wait.
            pollfd w{fd_, POLLIN | POLLOUT, 0};
            ::poll(&w, 1, 100);
            continue;
        }
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // This read happens even when sending failed, because the server may have answered before it
    // closed.
    return read_answer();
}

bool RawConnection::wait_closed(std::chrono::milliseconds timeout) {
    auto deadline = SteadyClock::now() + timeout;
    while (!eof_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
        char buf[4096];
        if (::recv(fd_, buf, sizeof buf, 0) <= 0) eof_ = true;
    }
    return true;
}

RawAnswer raw_request(int port, const std::string& method, const std::string& target,
                      const std::string& body, const std::string& extra_headers,
                      const std::string& source) {
    RawConnection c(port, source);
    // Each line in extra_headers must bring its own CRLF, since none is added here.
    std::string req = method + " " + target +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers;
    // A POST or PUT with an empty body still announces Content-Length: 0.
    if (!body.empty() || method == "POST" || method == "PUT") {
        req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n";
    }
    req += "\r\n" + body;
    c.send(req);
    return c.read_answer();
}

}  // namespace ferrolith::testing
