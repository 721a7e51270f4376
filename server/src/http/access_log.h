// One line per request on standard error: time, method, path, status and duration. Never a
// query, a header or a body, so never a token, proof, account name or vault. Whatever comes
// from the client is cut short and stripped of control characters, so it cannot forge or
// flood lines.
#pragma once

#include <string_view>

namespace ferrolith::http {

void log_request(std::string_view method, std::string_view path, int status, double milliseconds);
// An operator's line ("error: ..."), cut to a few hundred bytes.
void log_error(std::string_view what);

}  // namespace ferrolith::http
