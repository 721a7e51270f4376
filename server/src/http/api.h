// The HTTP face of the sync server: routes, CORS, JSON bodies, error mapping and the
// access log. Handlers parse, call the service and map the outcome; rules live in service/.
#pragma once

#include "service/sync_service.h"

#include <httplib.h>

#include <string>
#include <vector>

namespace ferrolith {

struct HttpOptions {
  std::vector<std::string> cors_origins;
  std::size_t body_limit = 16 * 1024 * 1024;
  bool trust_forwarded_for = false;
};

void install_api(httplib::Server& server, SyncService& service, const HttpOptions& options);

// Percent-decodes one query component. A "+" stays a "+": clients encode spaces as %20
// and a plus sign is common in e-mail style account names.
std::string percent_decode(std::string_view s);
// The decoded value of `name` in the raw request target's query, if present.
std::optional<std::string> query_value(std::string_view target, std::string_view name);

}  // namespace ferrolith
