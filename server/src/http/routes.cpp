#include "http/routes.h"

#include "http/access_log.h"
#include "http/request_parsing.h"

#include <nlohmann/json.hpp>

namespace ferrolith::http {

namespace {

using nlohmann::json;

// Unwraps a Read<T> or returns its refusal from the enclosing route.
#define TAKE(var, expr)                                                      \
    auto var##_read = (expr);                                                \
    if (auto* refusal = std::get_if<Response>(&var##_read)) return *refusal; \
    auto& var = std::get<0>(var##_read)

std::string vault_answer(const VaultState& v) {
    return "{\"vault\":" + v.vault + ",\"version\":" + std::to_string(v.version) + "}";
}

// Maps the outcomes that every route shares; the route handles Ok itself.
Response failure(const Result& r) {
    switch (r.outcome) {
        case Outcome::Invalid:
            return Response::error(400, r.error);
        case Outcome::Unauthorized: {
            Response res = Response::error(401, r.error);
            res.set_header("WWW-Authenticate", "Bearer");
            return res;
        }
        case Outcome::Exists:
            return Response::error(409, r.error);
        case Outcome::Closed:
            return Response::error(403, r.error);
        case Outcome::Throttled: {
            Response res = Response::error(429, r.error);
            res.set_header("Retry-After", std::to_string((r.wait_ms + 999) / 1000));
            return res;
        }
        case Outcome::Conflict:
            return Response::json(409, vault_answer(r.vault));
        case Outcome::Ok:
            break;
    }
    return Response::error(500, "Internal server error");
}

}  // namespace

Routes::Routes(SyncService& service, RouteOptions options) : service_(service), options_(options) {}

Response Routes::handle(const Request& req) {
    try {
        return dispatch(req);
    } catch (const StorageFull& e) {
        log_error(e.what());
        return Response::error(507, "The server is out of storage space; nothing was changed");
    } catch (const StorageUnavailable& e) {
        log_error(e.what());
        return Response::error(503, "The database is unavailable; try again later");
    } catch (const std::exception& e) {
        log_error(e.what());
    } catch (...) {
        log_error("unknown error");
    }
    return Response::error(500, "Internal server error");
}

Response Routes::dispatch(const Request& req) {
    struct Route {
        const char* method;
        const char* path;
        Response (Routes::*run)(const Request&);
    };
    static const Route kRoutes[] = {
        {"GET", "/healthz", nullptr},
        {"POST", "/api/register", &Routes::register_account},
        {"POST", "/api/login", &Routes::login},
        {"GET", "/api/kdf", &Routes::kdf},
        {"GET", "/api/vault", &Routes::pull},
        {"PUT", "/api/vault", &Routes::push},
        {"POST", "/api/account/proof", &Routes::change_proof},
    };
    bool path_known = false;
    for (const Route& r : kRoutes) {
        if (req.path != r.path) continue;
        path_known = true;
        if (req.method != r.method) continue;
        return r.run ? (this->*r.run)(req) : health();
    }
    if (path_known) return Response::error(405, "Method not allowed");
    return Response::error(404, "Not found");
}

Response Routes::health() {
    service_.check_health();
    return Response::json(200, R"({"status":"ok"})");
}

Response Routes::register_account(const Request& req) {
    TAKE(body, json_body(req));
    TAKE(account, string_field(body, "account"));
    TAKE(proof, string_field(body, "authProof"));
    TAKE(vault, vault_field(body));
    Result r = service_.register_account(account, proof, vault,
                                         client_address(req, options_.trust_forwarded_for));
    if (r.outcome != Outcome::Ok) return failure(r);
    return Response::json(201, json{{"token", r.token}}.dump());
}

Response Routes::login(const Request& req) {
    TAKE(body, json_body(req));
    TAKE(account, string_field(body, "account"));
    TAKE(proof, string_field(body, "authProof"));
    Result r = service_.login(account, proof, client_address(req, options_.trust_forwarded_for));
    if (r.outcome != Outcome::Ok) return failure(r);
    return Response::json(200, json{{"token", r.token}}.dump());
}

Response Routes::kdf(const Request& req) {
    auto account = query_value(req.target, "account");
    if (!account || account->empty()) return Response::error(400, "account is missing");
    auto kdf = service_.lookup_kdf(*account);
    if (!kdf) return Response::error(404, "No vault for that account");
    return Response::json(200, "{\"kdf\":" + *kdf + "}");
}

Response Routes::pull(const Request& req) {
    TAKE(token, bearer_token(req));
    Result r = service_.pull(token);
    if (r.outcome != Outcome::Ok) return failure(r);
    return Response::json(200, vault_answer(r.vault));
}

Response Routes::push(const Request& req) {
    TAKE(token, bearer_token(req));
    TAKE(body, json_body(req));
    TAKE(vault, vault_field(body));
    TAKE(base, version_field(body, "baseVersion"));
    Result r = service_.push(token, vault, base);
    if (r.outcome != Outcome::Ok) return failure(r);
    return Response::json(200, "{\"version\":" + std::to_string(r.vault.version) +
                                   ",\"updatedAt\":" + std::to_string(r.vault.updated_at) + "}");
}

Response Routes::change_proof(const Request& req) {
    TAKE(token, bearer_token(req));
    TAKE(body, json_body(req));
    TAKE(proof, string_field(body, "authProof"));
    TAKE(new_proof, string_field(body, "newAuthProof"));
    TAKE(vault, vault_field(body));
    TAKE(base, version_field(body, "baseVersion"));
    Result r = service_.change_proof(token, proof, new_proof, vault, base);
    if (r.outcome != Outcome::Ok) return failure(r);
    return Response::json(200, json{{"token", r.token}, {"version", r.vault.version}}.dump());
}

}  // namespace ferrolith::http
