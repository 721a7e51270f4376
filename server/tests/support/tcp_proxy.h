// A loopback TCP proxy that can cut every connection it carries at once: from the server's
// side, the same as a database that restarted.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrolith::testing {

class TcpProxy {
public:
    explicit TcpProxy(int target_port);
    ~TcpProxy();

    int port() const { return port_; }
    // Resets every open connection; new ones are carried as before.
    void cut_all();
    int connections_made() const { return made_; }

private:
    void accept_loop();
    static void pump(int from, int to);

    int target_port_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> made_{0};
    std::mutex mutex_;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace ferrolith::testing
