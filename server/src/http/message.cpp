/*
 * Looks up and sets headers and builds JSON answers. Names are compared byte for byte, so callers
 * must use the stored letter case.
 */
#include "http/message.h"

#include <nlohmann/json.hpp>

namespace ferrolith::http {

std::string_view Request::header(std::string_view name) const {
    // Scanning on to the end makes the last duplicate win; the view points into headers and lives
    // only as long as they do.
    std::string_view found;
    for (const auto& h : headers) {
        if (h.name == name) found = h.value;
    }
    return found;
}

std::size_t Request::header_count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& h : headers) n += h.name == name;
    return n;
}

void Response::set_header(std::string name, std::string value) {
    // Replacing an existing value keeps a name single when two callers set it, as can happen with
    // Vary.
    for (auto& h : headers) {
        if (h.name == name) {
            h.value = std::move(value);
            return;
        }
    }
    headers.push_back({std::move(name), std::move(value)});
}

std::string_view Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (h.name == name) return h.value;
    }
    return {};
}

Response Response::json(int status, std::string body) {
    Response r;
    r.status = status;
    r.content_type = "application/json";
    r.body = std::move(body);
    return r;
}

Response Response::error(int status, std::string_view message) {
    // A message may quote a cut piece of the request; replace what is not UTF-8.
    return json(status, nlohmann::json{{"error", message}}.dump(
                            -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace ferrolith::http
