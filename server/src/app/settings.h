// Server settings from flags, then environment variables, then defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "product.h"

namespace ferrolith {

struct Settings {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8787;
  std::string db = "sqlite:./data/ferrolith.db";
  std::string key_file;  // empty: next to the SQLite file, or ./data/token.key
  // The desktop program's web-view origins.
  std::vector<std::string> cors_origins = {std::string(product::kScheme) + "://localhost",
                                           std::string("http://") + product::kScheme + ".localhost"};
  std::string tls_cert;
  std::string tls_key;
  std::size_t body_limit = 16 * 1024 * 1024;
  int64_t token_ttl = 900;
  std::size_t threads = 128;
  std::size_t db_connections = 16;
  bool trust_forwarded_for = false;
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
