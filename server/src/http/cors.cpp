/*
 * Chooses the CORS headers by looking up the request's Origin in a fixed list. preflight() builds
 * a whole answer to OPTIONS, while decorate() adds to an answer made elsewhere; both ask
 * allowed(), so they agree on the origins.
 */
#include "http/cors.h"

#include <algorithm>

namespace ferrolith::http {

Cors::Cors(std::vector<std::string> origins) : origins_(std::move(origins)) {}

bool Cors::allowed(std::string_view origin) const {
    // The match is exact, so scheme, port and letter case all count; a missing header reads as
    // empty and is refused.
    return !origin.empty() && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

std::optional<Response> Cors::preflight(const Request& req) const {
    if (req.method != "OPTIONS") return std::nullopt;
    Response res;
    res.status = 204;
    if (std::string_view origin = req.header("origin"); allowed(origin)) {
        res.set_header("Access-Control-Allow-Origin", std::string(origin));
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT");
        res.set_header("Access-Control-Allow-Headers", "content-type, authorization");
        res.set_header("Access-Control-Max-Age", "600");
    }
    // Set for unlisted origins too, because a cache must not reuse this answer for another origin.
    res.set_header("Vary", "Origin");
    return res;
}

void Cors::decorate(const Request& req, Response& res) const {
    if (req.method != "OPTIONS") {
        if (std::string_view origin = req.header("origin"); allowed(origin)) {
            res.set_header("Access-Control-Allow-Origin", std::string(origin));
            // So that the window can say when to try again after a 429 or a 503.
            res.set_header("Access-Control-Expose-Headers", "Retry-After");
        }
        res.set_header("Cache-Control", "no-store");
    }
    res.set_header("Vary", "Origin");
}

}  // namespace ferrolith::http
