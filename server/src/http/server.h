// The listening side: accepts connections (plain or TLS), reads requests under the wire
// limits and time limits, hands each to the routes on a worker pool (the routes wait for the
// database, I/O threads never do), and writes the answers in order.
#pragma once

#include "http/cors.h"
#include "http/routes.h"
#include "http/wire_rules.h"

#include <chrono>
#include <memory>
#include <string>

namespace ferrolith::http {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string tls_cert, tls_key;  // both empty: plain HTTP
    std::size_t io_threads = 0;     // 0: one per core
    std::size_t worker_threads = 64;
    std::size_t max_connections = 1024;
    std::size_t max_connections_per_address = 128;
    std::chrono::milliseconds idle_timeout{15'000};     // waiting for a request to begin
    std::chrono::milliseconds request_timeout{30'000};  // from its first byte to its last
    std::chrono::milliseconds write_timeout{30'000};
    // Request-body bytes held at once, over all connections.
    std::size_t body_budget = 256 * 1024 * 1024;
    // Pulls of what changed that may wait for news at once, in total and per client address:
    // each holds its connection (counted above) but no worker. Over a cap a pull answers at once.
    std::size_t max_waiting = 512;
    std::size_t max_waiting_per_address = 32;
    // While a pull waits, the store is asked again this often, for changes made by other server
    // processes sharing the database; zero: only a change made through this process (or the end
    // of the wait) ends it.
    std::chrono::milliseconds wait_recheck{0};
    WireOptions wire;
};

class Server {
public:
    Server(ServerOptions options, Routes& routes, const Cors& cors);
    ~Server();

    // Loads the TLS files and binds; throws std::runtime_error with a readable message.
    void bind();
    int port() const;
    // Serves until stop(); returns once every I/O thread has ended and running handlers
    // have finished.
    void run();
    // Safe from any thread, also before run().
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ferrolith::http
