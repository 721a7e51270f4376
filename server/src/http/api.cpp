/*
 * Connects the /api routes to SyncService and turns its results into JSON answers. A route takes
 * its token, body and fields through small helpers; a helper that fails has already filled the
 * response and returns nullopt, so the route simply returns. The hooks surround the routes:
 * pre-routing starts the timer and answers OPTIONS, post-routing adds CORS and cache headers, the
 * error and exception handlers give failures a JSON body, and the logger writes the request's
 * line. Vault text is passed on and sent back as raw JSON, without being serialized again here.
 */
#include "http/api.h"

#include "service/json_text.h"
#include "store/store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace ferrolith {

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;
using SteadyTime = std::chrono::steady_clock::time_point;

// Set when a request starts on a worker thread; read by the access log on the same thread.
thread_local SteadyTime request_started{};

// Worker threads log at the same time; this keeps their lines from mixing.
std::mutex log_mutex;

void log_line(const std::string& line) {
    std::lock_guard lock(log_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string utc_now() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Only the part below one second is kept, since the calendar fields come from t: 1234567 ms
    // gives 567.
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

// body must already be valid JSON text, because it is sent without a check.
void send_json(Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void send_error(Response& res, int status, const std::string& message) {
    // Building the object through json escapes the message, which may hold quotes, as the one for
    // a duplicate member does.
    send_json(res, status, json{{"error", message}}.dump());
}

// A request body that parsed as a JSON object, with its text kept for raw member access.
struct Body {
    json value;
    // A view into the request's body, so a Body must not outlive its Request.
    std::string_view text;
};

std::optional<Body> read_body(const Request& req, Response& res) {
    std::string error;
    // The strict parse is also what allows vault_field to call member_text on the same text later.
    auto parsed = json_text::parse_strict(req.body, error);
    if (!parsed) {
        send_error(res, 400, "Request body is not valid JSON: " + error);
        return std::nullopt;
    }
    if (!parsed->is_object()) {
        send_error(res, 400, "Request body must be a JSON object");
        return std::nullopt;
    }
    return Body{std::move(*parsed), req.body};
}

// A member that is present but null gets the "must be a string" answer, not "is missing". An empty
// string passes.
std::optional<std::string> string_field(const Body& body, const char* name, Response& res) {
    auto it = body.value.find(name);
    if (it == body.value.end()) {
        send_error(res, 400, std::string(name) + " is missing");
        return std::nullopt;
    }
    if (!it->is_string()) {
        send_error(res, 400, std::string(name) + " must be a string");
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The vault member: its parsed value for checking and its exact text for storing.
std::optional<IncomingVault> vault_field(const Body& body, Response& res) {
    auto it = body.value.find("vault");
    if (it == body.value.end()) {
        send_error(res, 400, "vault is missing");
        return std::nullopt;
    }
    if (!it->is_object()) {
        send_error(res, 400, "vault must be an object");
        return std::nullopt;
    }
    // The text is taken from the body and not from dump(), which would sort the member names and
    // drop white space.
    auto text = json_text::member_text(body.text, "vault");
    if (!text) {
        send_error(res, 400, "vault is missing");
        return std::nullopt;
    }
    return IncomingVault{*it, *text};
}

std::optional<std::string> bearer_token(const Request& req, Response& res) {
    std::string header = req.get_header_value("Authorization");
    // "Bearer " has 7 characters, so a longer header has something after the scheme, whose case
    // does not matter. Extra spaces are dropped: "bearer   abc" gives "abc". If only spaces
    // follow, find_first_not_of returns npos, erase empties the token and the 401 below is sent.
    if (header.size() > 7 && strncasecmp(header.c_str(), "Bearer ", 7) == 0) {
        std::string token = header.substr(7);
        token.erase(0, token.find_first_not_of(' '));
        if (!token.empty()) return token;
    }
    res.set_header("WWW-Authenticate", "Bearer");
    send_error(res, 401,
               header.empty() ? "Missing bearer token" : "Malformed authorization header");
    return std::nullopt;
}

std::string client_address(const Request& req, bool trust_forwarded_for) {
    // A client can write this header itself, so it is read only when the option says that a proxy
    // in front sets it.
    if (trust_forwarded_for) {
        std::string xff = req.get_header_value("X-Forwarded-For");
        if (!xff.empty()) {
            // Proxies append to the end, so the last entry is the one the nearest proxy wrote: "a,
            // b" gives "b". A blank last entry falls back to the peer address.
            auto comma = xff.rfind(',');
            std::string last = comma == std::string::npos ? xff : xff.substr(comma + 1);
            last.erase(0, last.find_first_not_of(' '));
            while (!last.empty() && last.back() == ' ') last.pop_back();
            if (!last.empty()) return last;
        }
    }
    return req.remote_addr;
}

// Maps the outcomes that every route shares; the route handles Ok itself.
void send_failure(Response& res, const Result& r) {
    switch (r.outcome) {
        case Outcome::Invalid:
            send_error(res, 400, r.error);
            break;
        case Outcome::Unauthorized:
            res.set_header("WWW-Authenticate", "Bearer");
            send_error(res, 401, r.error);
            break;
        case Outcome::Exists:
            // This 409 carries an error text, while the Conflict one below carries a vault and a
            // version, so a client must tell them apart by the body.
            send_error(res, 409, r.error);
            break;
        case Outcome::Throttled:
            // The header counts whole seconds, so the wait is rounded up: 1 ms becomes 1 and 1500
            // ms becomes 2. Rounding down would invite a retry that comes too early.
            res.set_header("Retry-After", std::to_string((r.wait_ms + 999) / 1000));
            send_error(res, 429, r.error);
            break;
        case Outcome::Conflict:
            // The vault is JSON text already and goes in unquoted; passing it through json as a
            // string would escape it.
            send_json(res, 409,
                      "{\"vault\":" + r.vault.vault +
                          ",\"version\":" + std::to_string(r.vault.version) + "}");
            break;
        case Outcome::Ok:
            break;
    }
}

const char* default_error_text(int status) {
    switch (status) {
        case 400:
            return "Bad request";
        case 404:
            return "Not found";
        case 405:
            return "Method not allowed";
        case 408:
            return "Request timed out";
        case 414:
            return "Request URI too long";
        case 415:
            return "Unsupported media type";
        case 416:
            return "Range not satisfiable";
        default:
            // Codes without their own text are split by class: 403 gives "Request refused" and 502
            // "Internal server error". 413 is worded in the error handler, which knows the limit.
            return status >= 500 ? "Internal server error" : "Request refused";
    }
}

}  // namespace

// Turns %XX into bytes and copies everything else. "%41" gives 4 * 16 + 1 = 65, the letter A; a
// broken escape such as "100%" or "%zz" stays as written, and "+" stays a plus sign, not a space.
std::string percent_decode(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Finds the first parameter with this name in the raw request target. nullopt means that it is
// absent, while "?account" and "?account=" both give an empty string.
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        // The query is split before decoding, so an encoded separator stays inside its value:
        // "account=a%26b" gives "a&b".
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        auto eq = part.find('=');
        std::string_view key = part.substr(0, eq);
        if (percent_decode(key) == name) {
            return eq == std::string_view::npos ? std::string()
                                                : percent_decode(part.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

// The handlers hold service by reference, so it must outlive the server's use of them. What they
// need from options is copied into them, so options may go away after this call.
void install_api(httplib::Server& server, SyncService& service, const HttpOptions& options) {
    auto allowed_origin =
        [origins = options.cors_origins](const Request& req) -> std::optional<std::string> {
        std::string origin = req.get_header_value("Origin");
        if (origin.empty()) return std::nullopt;
        // Origins are compared as whole strings, scheme and port included; an entry of "*" has no
        // wildcard meaning here.
        if (std::find(origins.begin(), origins.end(), origin) == origins.end()) return std::nullopt;
        return origin;
    };

    // The library answers a larger body with 413, which the error handler below puts into words.
    server.set_payload_max_length(options.body_limit);

    server.set_pre_routing_handler([allowed_origin](const Request& req, Response& res) {
        request_started = std::chrono::steady_clock::now();
        // Vault documents are ciphertext and compress poorly; compressing megabytes on every
        // pull costs more than it saves. A reverse proxy may still compress if wanted.
        const_cast<Request&>(req).headers.erase("Accept-Encoding");
        // A preflight is answered here for every path and does not reach a route. An origin
        // outside the list also gets 204, but without the Allow headers, and the browser then
        // blocks the real request.
        if (req.method == "OPTIONS") {
            res.status = 204;
            if (auto origin = allowed_origin(req)) {
                res.set_header("Access-Control-Allow-Origin", *origin);
                res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT");
                res.set_header("Access-Control-Allow-Headers", "content-type, authorization");
                res.set_header("Access-Control-Max-Age", "600");
            }
            // Sent whether or not the origin matched, because the answer depends on that header
            // and a cache must not reuse it for another origin.
            res.set_header("Vary", "Origin");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.set_post_routing_handler([allowed_origin](const Request& req, Response& res) {
        // The preflight answer already has its own CORS headers from the pre-routing handler.
        if (req.method == "OPTIONS") return;
        if (auto origin = allowed_origin(req))
            res.set_header("Access-Control-Allow-Origin", *origin);
        res.set_header("Vary", "Origin");
        res.set_header("Cache-Control", "no-store");
    });

    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [limit = options.body_limit](const Request&, Response& res) {
            // A body that is already there, such as one from send_error, is kept; only bare status
            // codes get a text here.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 413) {
                send_error(res, 413,
                           "Request body too large (limit " + std::to_string(limit) + " bytes)");
            } else {
                send_error(res, res.status, default_error_text(res.status));
            }
            return httplib::Server::HandlerResponse::Handled;
        }));

    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        bool storage = false;
        // Rethrowing is the way to learn the type behind an exception_ptr. Only StoreError sets
        // storage and so leads to 503; an exception of unknown type keeps the "unknown error"
        // text. The detail goes to the log and the client sees a fixed message.
        try {
            std::rethrow_exception(ep);
        } catch (const StoreError& e) {
            what = e.what();
            storage = true;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        log_line(utc_now() + " error: " + what + "\n");
        if (storage)
            send_error(res, 503, "The database is unavailable; try again later");
        else
            send_error(res, 500, "Internal server error");
    });

    // Method, path without its query, status and duration: never a token, proof or vault.
    server.set_logger([](const Request& req, const Response& res) {
        double ms = 0;
        // The mark is cleared after use. If the logger runs for a request that did not pass the
        // pre-routing handler, it prints 0.0ms and not the time since an earlier request on this
        // thread.
        if (request_started != SteadyTime{}) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           request_started)
                     .count();
            request_started = SteadyTime{};
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, " %d %.1fms\n", res.status, ms);
        // The path arrives percent-decoded: keep control characters from forging log lines,
        // and cut absurd lengths.
        std::string path = req.path.substr(0, 256);
        for (char& ch : path) {
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
        }
        std::string method = req.method.substr(0, 16);
        for (char& ch : method) {
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
        }
        log_line(utc_now() + " " + method + " " + path + buf);
    });

    // Does not touch the service, so a 200 shows only that the server is answering requests.
    server.Get("/healthz",
               [](const Request&, Response& res) { send_json(res, 200, R"({"status":"ok"})"); });

    server.Post("/api/register", [&service](const Request& req, Response& res) {
        // Fields are checked one after another, so the answer names the first one that is wrong,
        // and the service is called only when all are present.
        auto body = read_body(req, res);
        if (!body) return;
        auto account = string_field(*body, "account", res);
        if (!account) return;
        auto proof = string_field(*body, "authProof", res);
        if (!proof) return;
        auto vault = vault_field(*body, res);
        if (!vault) return;
        Result r = service.register_account(*account, *proof, *vault);
        if (r.outcome != Outcome::Ok) return send_failure(res, r);
        send_json(res, 201, json{{"token", r.token}}.dump());
    });

    server.Post("/api/login",
                [&service, trust = options.trust_forwarded_for](const Request& req, Response& res) {
                    auto body = read_body(req, res);
                    if (!body) return;
                    auto account = string_field(*body, "account", res);
                    if (!account) return;
                    auto proof = string_field(*body, "authProof", res);
                    if (!proof) return;
                    // The client address is worked out for this call only; the other service calls
                    // do not receive one.
                    Result r = service.login(*account, *proof, client_address(req, trust));
                    if (r.outcome != Outcome::Ok) return send_failure(res, r);
                    send_json(res, 200, json{{"token", r.token}}.dump());
                });

    // Needs no token. An unknown account gets 404 here, while an absent or empty parameter gets
    // 400.
    server.Get("/api/kdf", [&service](const Request& req, Response& res) {
        auto account = query_value(req.target, "account");
        if (!account || account->empty()) return send_error(res, 400, "account is missing");
        auto kdf = service.lookup_kdf(*account);
        if (!kdf) return send_error(res, 404, "No vault for that account");
        // The kdf text is inserted as it is, so lookup_kdf must return valid JSON.
        send_json(res, 200, "{\"kdf\":" + *kdf + "}");
    });

    server.Get("/api/vault", [&service](const Request& req, Response& res) {
        auto token = bearer_token(req, res);
        if (!token) return;
        Result r = service.pull(*token);
        if (r.outcome != Outcome::Ok) return send_failure(res, r);
        send_json(res, 200,
                  "{\"vault\":" + r.vault.vault +
                      ",\"version\":" + std::to_string(r.vault.version) + "}");
    });

    server.Put("/api/vault", [&service](const Request& req, Response& res) {
        // This checks only the form of the header. Whether the token is valid is known after
        // service.push, so a bad token with a malformed body gets 400, not 401.
        auto token = bearer_token(req, res);
        if (!token) return;
        auto body = read_body(req, res);
        if (!body) return;
        auto vault = vault_field(*body, res);
        if (!vault) return;
        auto base = body->value.find("baseVersion");
        if (base == body->value.end()) return send_error(res, 400, "baseVersion is missing");
        // is_number_integer also accepts unsigned values. One of 2^63 or more turns negative as
        // int64_t and is refused with the rest; 1.0 is a float and is refused too.
        if (!base->is_number_integer() || (base->is_number_integer() && base->get<int64_t>() < 0)) {
            return send_error(res, 400, "baseVersion must be a non-negative integer");
        }
        Result r = service.push(*token, *vault, base->get<int64_t>());
        // If the outcome is Conflict, send_failure returns the vault and version from the result,
        // so the client gets them without another pull.
        if (r.outcome != Outcome::Ok) return send_failure(res, r);
        send_json(res, 200,
                  "{\"version\":" + std::to_string(r.vault.version) +
                      ",\"updatedAt\":" + std::to_string(r.vault.updated_at) + "}");
    });

    // Asks for the current proof as well as the token. The new proof, the vault and its base
    // version go to the service in one call, and the answer holds both a token and a version for
    // the client to go on with.
    server.Post("/api/account/proof", [&service](const Request& req, Response& res) {
        auto token = bearer_token(req, res);
        if (!token) return;
        auto body = read_body(req, res);
        if (!body) return;
        auto proof = string_field(*body, "authProof", res);
        if (!proof) return;
        auto new_proof = string_field(*body, "newAuthProof", res);
        if (!new_proof) return;
        auto vault = vault_field(*body, res);
        if (!vault) return;
        auto base = body->value.find("baseVersion");
        if (base == body->value.end()) return send_error(res, 400, "baseVersion is missing");
        // The same range rule as for PUT /api/vault: zero is allowed, while negative, fractional
        // and too large numbers are refused.
        if (!base->is_number_integer() || base->get<int64_t>() < 0) {
            return send_error(res, 400, "baseVersion must be a non-negative integer");
        }
        Result r = service.change_proof(*token, *proof, *new_proof, *vault, base->get<int64_t>());
        if (r.outcome != Outcome::Ok) return send_failure(res, r);
        // The token is placed between quotes without escaping, unlike in register and login, so it
        // must not contain quotes, backslashes or control characters.
        send_json(
            res, 200,
            "{\"token\":\"" + r.token + "\",\"version\":" + std::to_string(r.vault.version) + "}");
    });
}

}  // namespace ferrolith
