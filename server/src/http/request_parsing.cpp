/*
 * Turns the raw text of a request into typed values for the routes. A reader that can refuse
 * returns either its value or a finished 400 or 401 answer, which a route can send on unchanged.
 * The query is split on its raw characters before its parts are decoded, so an encoded "&" or "="
 * stays inside its name or value.
 */
#include "http/request_parsing.h"

#include "common/codec.h"
#include "common/json_text.h"

#include <strings.h>

namespace ferrolith::http {

std::string percent_decode(std::string_view s) {
    std::string out;
    codec::percent_decode(s, out);
    return out;
}

std::optional<std::string> query_value(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        auto eq = part.find('=');
        std::string_view key = part.substr(0, eq);
        if (percent_decode(key) == name) {
            // The first match wins: "a=1&a=2" gives "1". A name without "=" gives an empty string,
            // which a caller can tell from the nullopt of an absent name.
            return eq == std::string_view::npos ? std::string()
                                                : percent_decode(part.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

std::string target_path(std::string_view target) {
    return percent_decode(target.substr(0, target.find_first_of("?#")));
}

std::string client_address(const Request& req, bool trust_forwarded_for) {
    if (trust_forwarded_for) {
        std::string_view xff = req.header("x-forwarded-for");
        // A proxy appends the address it saw at the end, while earlier entries may come from the
        // client itself. "a, b" gives "b".
        auto comma = xff.rfind(',');
        std::string_view last = comma == std::string_view::npos ? xff : xff.substr(comma + 1);
        while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
        while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
        // An absent or blank header falls through to the socket's peer.
        if (!last.empty()) return std::string(last.substr(0, 64));
    }
    return req.peer;
}

Read<nlohmann::json> json_body(const Request& req) {
    std::string error;
    auto parsed = json_text::parse_strict(req.body, error);
    if (!parsed) return Response::error(400, "Request body is not valid JSON: " + error);
    if (!parsed->is_object()) return Response::error(400, "Request body must be a JSON object");
    return std::move(*parsed);
}

Read<VaultBody> vault_body(const Request& req) {
    auto read = read_vault_body(req.body);
    if (auto* error = std::get_if<std::string>(&read)) return Response::error(400, *error);
    return std::move(std::get<VaultBody>(read));
}

Read<CheckedVault> vault_field(const VaultBody& body) {
    // A recorded error goes first, so the client hears what is wrong with its vault and not merely
    // that it is missing.
    if (!body.vault_error.empty()) return Response::error(400, body.vault_error);
    if (!body.vault) return Response::error(400, "vault is missing");
    return *body.vault;
}

Read<std::string> string_field(const nlohmann::json& fields, const char* name) {
    auto it = fields.find(name);
    if (it == fields.end()) return Response::error(400, std::string(name) + " is missing");
    if (!it->is_string()) return Response::error(400, std::string(name) + " must be a string");
    return it->get<std::string>();
}

Read<int64_t> version_field(const nlohmann::json& fields, const char* name) {
    auto it = fields.find(name);
    if (it == fields.end()) return Response::error(400, std::string(name) + " is missing");
    // The library counts unsigned values as integers too, so the sign needs checking only for
    // signed ones. -1 is refused here, and so is 1.0, which is parsed as a floating-point number.
    bool whole = it->is_number_integer() && (it->is_number_unsigned() || it->get<int64_t>() >= 0);
    // An unsigned value above INT64_MAX, such as 9223372036854775808, would turn negative in the
    // conversion below.
    if (!whole || (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX))) {
        return Response::error(400, std::string(name) + " must be a non-negative integer");
    }
    return it->get<int64_t>();
}

Read<std::string> bearer_token(const Request& req) {
    std::string_view header = req.header("authorization");
    // The scheme matches in any letter case. The size test keeps the comparison inside the view
    // and sends a bare "Bearer " to the malformed answer.
    if (header.size() > 7 && strncasecmp(header.data(), "Bearer ", 7) == 0) {
        std::string_view token = header.substr(7);
        while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
        if (!token.empty()) return std::string(token);
    }
    Response r = Response::error(
        401, header.empty() ? "Missing bearer token" : "Malformed authorization header");
    r.set_header("WWW-Authenticate", "Bearer");
    return r;
}

}  // namespace ferrolith::http
