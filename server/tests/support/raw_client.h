// A deliberately bare HTTP client over one socket, for the hostile-client tests: it sends
// exactly the bytes it is given, from a chosen loopback address, and reads whatever comes
// back without interpreting more than the status line and the framing.
#pragma once

#include <chrono>
#include <string>

namespace ferrolith::testing {

struct RawAnswer {
    int status = 0;  // 0: no answer at all
    std::string head;
    std::string body;
    bool closed = false;  // the server ended the connection after (or instead of) answering
};

class RawConnection {
public:
    // Connects to 127.0.0.1:`port` from `source` (any 127.x.y.z address works on Linux).
    explicit RawConnection(int port, const std::string& source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends all of `bytes`; false when the server closed or reset the connection first.
    bool send(const std::string& bytes);
    // Reads one answer (head and a Content-Length body), waiting at most `timeout`.
    RawAnswer read_answer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends `head`, then `filler` over and over, up to `max_bytes` in all, stopping as soon
    // as an answer arrives; returns that answer.
    RawAnswer send_until_answered(const std::string& head, const std::string& filler,
                                  std::size_t max_bytes);
    // Waits until the server closes the connection (reading and dropping what it sends).
    bool wait_closed(std::chrono::milliseconds timeout);

private:
    bool parse(RawAnswer& out);

    int fd_ = -1;
    std::string pending_;
    bool eof_ = false;
};

// One request on a fresh connection from `source`, "Connection: close" added.
RawAnswer raw_request(int port, const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& extra_headers = "",
                      const std::string& source = "127.0.0.1");

}  // namespace ferrolith::testing
