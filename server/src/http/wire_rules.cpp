/*
 * Judges a request by its head alone: check_head runs its checks in a fixed order and returns the
 * first failure as a finished 4xx answer, so later checks can rely on earlier ones having passed.
 * The helpers strip blanks, ports and letter case before values are compared. No state is kept
 * between calls, so I/O threads need no lock here.
 */
#include "http/wire_rules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace ferrolith::http {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, hence the unsigned char parameter for bytes above
    // 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool is_json_media_type(std::string_view content_type) {
    // Parameters are cut off: "application/json; charset=utf-8" leaves "application/json". Without
    // a semicolon the whole value is kept.
    std::string_view type = trim(content_type.substr(0, content_type.find(';')));
    return lower(type) == "application/json";
}

bool host_served(std::string_view host_header, const WireOptions& options) {
    std::string name = host_name(host_header);
    if (name == "localhost" || name == "127.0.0.1" || name == "[::1]") return true;
    // Entries are only lowercased, while name has already lost its port and final dot, so an entry
    // matches only as a bare host name.
    return std::any_of(options.public_hosts.begin(), options.public_hosts.end(),
                       [&](const std::string& h) { return lower(h) == name; });
}

}  // namespace

std::string host_name(std::string_view host) {
    host = trim(host);
    if (!host.empty() && host.front() == '[') {
        // An IPv6 literal contains colons itself, so the port is cut after the bracket, not at the
        // first colon.
        auto close = host.find(']');
        return lower(close == std::string_view::npos ? host : host.substr(0, close + 1));
    }
    std::string name = lower(host.substr(0, host.find(':')));
    // "localhost." is the same name, fully qualified.
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool is_loopback_listener(const std::string& address) {
    if (address == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<Response> check_head(const Request& head, const Framing& framing,
                                   const WireOptions& options, std::size_t body_limit) {
    if (head.target.empty() || head.target.front() != '/') {
        return Response::error(400, "The request target must be a path");
    }
    if (head.header_count("host") > 1) return Response::error(400, "Host is repeated");
    if (options.loopback_listener && !host_served(head.header("host"), options)) {
        return Response::error(421, "This server does not answer for that host name");
    }
    if (head.header_count("content-encoding") > 0) {
        return Response::error(415, "Content-Encoding is not accepted; send the body as it is");
    }
    std::string_view expect = head.header("expect");
    if (!expect.empty() && lower(trim(expect)) != "100-continue") {
        return Response::error(417, "Only Expect: 100-continue is understood");
    }
    bool has_body = framing.chunked || framing.content_length.value_or(0) > 0;
    // POST and PUT must declare framing even when empty: Content-Length: 0 passes the 411 check
    // but still needs the JSON type.
    if (has_body || head.method == "POST" || head.method == "PUT") {
        if (!framing.chunked && !framing.content_length) {
            return Response::error(411, "A body needs a Content-Length or chunked framing");
        }
        if (!is_json_media_type(head.header("content-type"))) {
            return Response::error(415, "The body must be application/json");
        }
        // A chunked body declares no length, so its size is left to the parser's own limit while
        // reading. A length equal to the limit passes.
        if (framing.content_length && *framing.content_length > body_limit) {
            return Response::error(
                413, "Request body too large (limit " + std::to_string(body_limit) + " bytes)");
        }
    }
    return std::nullopt;
}

}  // namespace ferrolith::http
