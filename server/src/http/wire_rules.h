// What a request must be before anything reads its body or runs a handler: served Host,
// no content coding, a framed body of JSON within the size limit.
#pragma once

#include "http/message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferrolith::http {

struct WireOptions {
    // On a listener bound to a loopback address only loopback Host names are served, so a
    // web page cannot reach the server through a name it rebinds to 127.0.0.1.
    bool loopback_listener = true;
    // Further Host names served on a loopback listener: those a reverse proxy forwards.
    std::vector<std::string> public_hosts;
    // The largest body any route takes.
    std::size_t body_limit = 16 * 1024 * 1024;
};

// How the request frames its body, as its head declares it.
struct Framing {
    bool chunked = false;
    std::optional<uint64_t> content_length;
};

// The refusal for a request head that breaks a rule; nullopt when it may be read on.
// `body_limit` is the limit of the route the head names.
std::optional<Response> check_head(const Request& head, const Framing& framing,
                                   const WireOptions& options, std::size_t body_limit);

// Whether `address` (as the listener is given it) is a loopback address or name.
bool is_loopback_listener(const std::string& address);

// The host part of a Host header ("[::1]:8787" → "[::1]", "Example.org" → "example.org").
std::string host_name(std::string_view host_header);

}  // namespace ferrolith::http
