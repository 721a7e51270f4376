// HTTP over libcurl for the sync API: no redirects, http and https only, bounded time and a
// bounded answer size (counted while it arrives).
#pragma once

#include "lib/secure_memory.h"

#include <string>
#include <vector>

namespace ferrolith::cli {

struct HttpResponse {
    long status = 0;
    SecureString body;
};

inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;

// A VaultError on a transport failure or an answer over kMaxAnswerBytes. `bearer` empty: no
// authorization header.
HttpResponse http_request(const std::string& method, const std::string& url,
                          const SecureString& body, const SecureString& bearer);

}  // namespace ferrolith::cli
