// Server settings from flags, then environment variables, then defaults.
#pragma once

#include "product.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferrolith {

struct Settings {
    std::string listen_host = "127.0.0.1";
    int listen_port = 8787;
    std::string db = "sqlite:./data/ferrolith.db";
    std::string key_file;  // empty: next to the SQLite file, or ./data/token.key
    std::vector<std::string> cors_origins = {
        std::string(product::kScheme) + "://localhost",
        std::string("http://") + product::kScheme + ".localhost"};
    std::string tls_cert;
    std::string tls_key;
    std::size_t body_limit = 16 * 1024 * 1024;  // bodies that carry a vault
    std::size_t body_budget = 0;                // 0: a quarter of the memory, 32 to 256 MiB
    int64_t token_ttl = 900;
    std::size_t threads = 128;   // workers that run handlers and wait for the database
    std::size_t io_threads = 0;  // 0: one per core
    std::size_t db_connections = 16;
    bool trust_forwarded_for = false;
    std::vector<std::string> public_hosts;
    bool registration_open = true;
    std::size_t registration_limit = 10;  // new accounts per address per hour
    std::size_t max_connections = 1024;
    std::size_t max_connections_per_address = 128;
    int64_t idle_timeout_ms = 15'000;
    int64_t request_timeout_ms = 30'000;
    int64_t poll_wait_ms = 30'000;  // the longest a pull of what changed waits for news
};

struct ParsedArgs {
    Settings settings;
    bool help = false;
    std::string error;  // non-empty when the arguments or environment are wrong
};

ParsedArgs parse_settings(int argc, char** argv);
std::string usage_text();
std::string default_key_file(const std::string& db);

}  // namespace ferrolith
