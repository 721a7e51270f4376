/*
 * Serves the API in two steps. plan() works from the request's head: it picks the body limit, runs
 * the route's admission check and notes an early refusal. handle() then runs the route through
 * dispatch() and turns exceptions into 5xx answers. A route reads its inputs with TAKE, calls the
 * service and maps each kind of result to a status. The RoutePlan carries state between the steps:
 * the place a registration has taken, and the wait and the watch of a pull that waits for changes.
 */
#include "http/routes.h"

#include "common/address_key.h"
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

// The vault is JSON text already, so it is spliced in as it stands; passing it through the JSON
// library would quote it as a string.
std::string vault_answer(const VaultState& v) {
    return "{\"vault\":" + v.vault + ",\"version\":" + std::to_string(v.version) + "}";
}

// {"version":V,"full":true?,"header":H?,"records":[...],"removed":[...],"folders":F?}; the
// header and the folders only when they changed, `full` only when the answer is the whole
// vault.
std::string changes_answer(const VaultChangesState& c) {
    // An estimate that saves regrowing a large answer; falling short costs only a reallocation.
    // The 3 extra bytes per removed id are its two quotes and a comma.
    std::size_t size = 64 + (c.header ? c.header->size() : 0) + (c.folders ? c.folders->size() : 0);
    for (const auto& r : c.records) size += r.size() + 1;
    for (const auto& id : c.removed) size += id.size() + 3;
    std::string out;
    out.reserve(size);
    out.append("{\"version\":").append(std::to_string(c.version));
    if (c.full) out.append(",\"full\":true");
    if (c.header) out.append(",\"header\":").append(*c.header);
    out.append(",\"records\":[");
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        if (i) out.push_back(',');
        out.append(c.records[i]);
    }
    // The list is written even when empty, as [], so a client finds `records` and `removed` in
    // each answer of this form.
    out.append("],\"removed\":").append(json(c.removed).dump());
    if (c.folders) out.append(",\"folders\":").append(*c.folders);
    out.push_back('}');
    return out;
}

// A version in the query: decimal digits, as a push's baseVersion is.
std::optional<int64_t> query_version(std::string_view target, std::string_view name) {
    auto text = query_value(target, name);
    // At most 18 digits, because the largest int64_t has 19: even eighteen nines fit, and the
    // multiplication below cannot overflow. A sign, a space or an empty value gives nullopt, while
    // leading zeros pass, so "007" is 7.
    if (!text || text->empty() || text->size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char ch : *text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    return v;
}

Response stored_answer(const Stored& s) {
    return Response::json(200, "{\"version\":" + std::to_string(s.version) +
                                   ",\"updatedAt\":" + std::to_string(s.updated_at) + "}");
}

std::string seconds_to_wait(int64_t wait_ms) {
    // Rounded up, since a client told too small a number would come back while still refused: 1000
    // ms gives 1, 1001 ms gives 2.
    return std::to_string((wait_ms + 999) / 1000);
}

Response token_answer(int status, const std::string& token) {
    return Response::json(status, json{{"token", token}}.dump());
}

// Overloads picked by std::visit over a service call's result.
template <class... F>
struct Answers : F... {
    using F::operator()...;
};
// Lets Answers{...} take its types from the lambdas. A result alternative that no lambda accepts
// then fails to compile, so adding one to the service means visiting the routes that use it.
template <class... F>
Answers(F...) -> Answers<F...>;

}  // namespace

Response refusal_answer(const Refusal& r) {
    // There is no default case, so that a compiler can warn when a new kind is not handled here.
    // Each case returns; a value outside the named kinds reaches the 500 at the end.
    switch (r.kind) {
        case Refusal::Invalid:
            return Response::error(400, r.error);
        case Refusal::Unauthorized: {
            Response res = Response::error(401, r.error);
            res.set_header("WWW-Authenticate", "Bearer");
            return res;
        }
        case Refusal::Exists:
            return Response::error(409, r.error);
        case Refusal::Closed:
            return Response::error(403, r.error);
        case Refusal::Throttled: {
            Response res = Response::error(429, r.error);
            res.set_header("Retry-After", seconds_to_wait(r.wait_ms));
            return res;
        }
        case Refusal::Busy: {
            Response res = Response::error(503, r.error);
            res.set_header("Retry-After", seconds_to_wait(r.wait_ms));
            return res;
        }
    }
    return Response::error(500, "Internal server error");
}

Routes::Routes(SyncService& service, RouteOptions options) : service_(service), options_(options) {}

const Routes::Route* Routes::find(const Request& req, bool& path_known) {
    // Besides naming the handler, a row tells plan() how large a body the route takes and which
    // admission check runs on the head. A new route that carries a vault needs Body::Vault, or it
    // gets the small limit.
    static const Route kRoutes[] = {
        {"GET", "/healthz", &Routes::health, Body::Small, Gate::None},
        // Run by dispatch, with the place its head took in the registration limit.
        {"POST", "/api/register", nullptr, Body::Vault, Gate::Registration},
        {"POST", "/api/login", &Routes::login, Body::Small, Gate::Login},
        {"GET", "/api/kdf", &Routes::kdf, Body::Small, Gate::None},
        {"GET", "/api/vault", &Routes::pull, Body::Small, Gate::Token},
        {"PUT", "/api/vault", &Routes::push, Body::Vault, Gate::Token},
        {"GET", "/api/vault/changes", &Routes::pull_changes, Body::Small, Gate::Token},
        {"POST", "/api/vault/changes", &Routes::push_changes, Body::Vault, Gate::Token},
        {"POST", "/api/account/proof", &Routes::change_proof, Body::Vault, Gate::Token},
    };
    // Tells a wrong method from an unknown path. The loop goes on after a method mismatch because
    // one path can have several rows: PUT /api/vault passes the GET row first, and DELETE
    // /api/vault ends with nullptr but path_known true, which becomes a 405.
    path_known = false;
    for (const Route& r : kRoutes) {
        if (req.path != r.path) continue;
        path_known = true;
        if (req.method == r.method) return &r;
    }
    return nullptr;
}

RoutePlan Routes::plan(const Request& head) {
    RoutePlan plan;
    plan.body_limit = kSmallBodyLimit;
    plan.client = address_key(client_address(head, options_.trust_forwarded_for));
    bool path_known = false;
    const Route* route = find(head, path_known);
    // An unknown path or method is not refused here: the plan keeps the small body limit, and
    // dispatch() later answers 404 or 405.
    if (!route) return plan;
    if (route->body == Body::Vault) plan.body_limit = options_.vault_body_limit;
    if (route->run == &Routes::pull_changes) {
        // Seconds to wait for news; a value that is not a number is refused by the route.
        if (auto wait = query_version(head.target, "wait"))
            plan.wait =
                std::min<std::chrono::milliseconds>(std::chrono::seconds(*wait), options_.max_wait);
    }
    try {
        std::optional<Refusal> refusal;
        // Each route has one gate. A refusal found here lands in the plan, so it can be known from
        // the head alone.
        switch (route->gate) {
            case Gate::None:
                break;
            case Gate::Registration: {
                // Set before the admission call, so the mark stays even when that call throws.
                plan.stranger = true;
                auto admitted =
                    service_.admit_registration(client_address(head, options_.trust_forwarded_for));
                // The place travels in the plan to register_account(), which asks for one only if
                // none came along; asking twice would count one registration double.
                if (auto* place = std::get_if<RegistrationGate::Place>(&admitted))
                    plan.registration =
                        std::make_shared<RegistrationGate::Place>(std::move(*place));
                else
                    refusal = std::get<Refusal>(admitted);
                break;
            }
            case Gate::Login:
                refusal = service_.admit_login(client_address(head, options_.trust_forwarded_for));
                break;
            case Gate::Token: {
                auto token = bearer_token(head);
                // A missing or malformed token already comes as a finished 401 and goes into the
                // plan directly; a refusal by the service is first turned into an answer below.
                if (auto* missing = std::get_if<Response>(&token)) {
                    plan.refusal = *missing;
                } else {
                    refusal = service_.admit_token(std::get<std::string>(token));
                }
                break;
            }
        }
        if (refusal) plan.refusal = refusal_answer(*refusal);
    } catch (const std::exception& e) {
        // These checks need no database; whatever failed, the route itself checks again.
        log_error(e.what());
    }
    return plan;
}

Response Routes::handle(const Request& req, RoutePlan& plan) {
    try {
        // The storage errors are caught ahead of std::exception because the first matching handler
        // wins, and they have answers of their own. Other exceptions are logged and fall through
        // to the plain 500, which keeps their text out of the answer.
        return dispatch(req, plan);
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

Response Routes::dispatch(const Request& req, RoutePlan& plan) {
    bool path_known = false;
    if (const Route* route = find(req, path_known)) {
        // Has to come before the call through `run`, which is null in the registration row. Moving
        // the place out of the plan leaves the route as its holder, so it goes when the route
        // ends.
        if (route->gate == Gate::Registration)
            return register_account(req, std::move(plan.registration));
        // Only a pull of changes with time left to wait goes this way; with a wait of zero it runs
        // as an ordinary pull_changes().
        if (plan.wait.count() > 0 && route->run == &Routes::pull_changes)
            return wait_for_changes(req, plan);
        return (this->*route->run)(req);
    }
    if (path_known) return Response::error(405, "Method not allowed");
    return Response::error(404, "Not found");
}

Response Routes::health(const Request&) {
    // No result is looked at: a failed check shows only as an exception, which handle() turns into
    // a 503, 507 or 500.
    service_.check_health();
    return Response::json(200, R"({"status":"ok"})");
}

Response Routes::register_account(const Request& req,
                                  std::shared_ptr<RegistrationGate::Place> place) {
    if (!place) {
        // The head's check failed to run: take the place now.
        auto admitted =
            service_.admit_registration(client_address(req, options_.trust_forwarded_for));
        if (auto* refusal = std::get_if<Refusal>(&admitted)) return refusal_answer(*refusal);
        place = std::make_shared<RegistrationGate::Place>(
            std::move(std::get<RegistrationGate::Place>(admitted)));
    }
    // Whatever is refused from here on hands the place back as `place` goes.
    TAKE(body, vault_body(req));
    // Each TAKE leaves the route at the first refusal, so the order of these lines decides which
    // error a client sees: a missing account is named before a missing proof, and both before a
    // fault in the vault.
    TAKE(account, string_field(body.fields, "account"));
    TAKE(proof, string_field(body.fields, "authProof"));
    TAKE(vault, vault_field(body));
    auto result = service_.register_account(account, proof, vault, std::move(*place));
    return std::visit(Answers{[](const Token& t) { return token_answer(201, t.token); },
                              [](const Refusal& r) { return refusal_answer(r); }},
                      result);
}

Response Routes::login(const Request& req) {
    TAKE(body, json_body(req));
    TAKE(account, string_field(body, "account"));
    TAKE(proof, string_field(body, "authProof"));
    auto result = service_.login(account, proof, client_address(req, options_.trust_forwarded_for));
    return std::visit(Answers{[](const Token& t) { return token_answer(200, t.token); },
                              [](const Refusal& r) { return refusal_answer(r); }},
                      result);
}

Response Routes::kdf(const Request& req) {
    auto account = query_value(req.target, "account");
    // "account=" and a bare "account" both decode to an empty string and are refused like an
    // absent name.
    if (!account || account->empty()) return Response::error(400, "account is missing");
    auto result = service_.lookup_kdf(*account);
    return std::visit(Answers{[](const KdfSettings& k) {
                                  return Response::json(200, "{\"kdf\":" + k.text + "}");
                              },
                              [](const Refusal& r) { return refusal_answer(r); }},
                      result);
}

Response Routes::pull(const Request& req) {
    TAKE(token, bearer_token(req));
    auto result = service_.pull(token);
    return std::visit(
        Answers{[](const VaultState& v) { return Response::json(200, vault_answer(v)); },
                [](const Refusal& r) { return refusal_answer(r); }},
        result);
}

Response Routes::push(const Request& req) {
    TAKE(token, bearer_token(req));
    TAKE(body, vault_body(req));
    TAKE(vault, vault_field(body));
    TAKE(base, version_field(body.fields, "baseVersion"));
    // A conflict is answered with the current vault and its version, so the device can merge and
    // push again without a pull in between.
    auto result = service_.push(token, vault, base);
    return std::visit(
        Answers{[](const Stored& s) { return stored_answer(s); },
                [](const Conflict& c) { return Response::json(409, vault_answer(c.current)); },
                [](const Refusal& r) { return refusal_answer(r); }},
        result);
}

Response Routes::pull_changes(const Request& req) {
    TAKE(token, bearer_token(req));
    auto since = query_version(req.target, "since");
    if (!since) return Response::error(400, "since must be a non-negative integer");
    // An absent `wait` is fine, a malformed one is not. plan() takes no wait from a value like
    // "abc", so the request arrives here, where it gets its 400.
    if (query_value(req.target, "wait") && !query_version(req.target, "wait"))
        return Response::error(400, "wait must be a number of seconds");
    auto result = service_.pull_changes(token, *since);
    return std::visit(
        Answers{[](const VaultChangesState& c) { return Response::json(200, changes_answer(c)); },
                [](const Refusal& r) { return refusal_answer(r); }},
        result);
}

// Answers like pull_changes() but also reports through the plan whether there was news. It can run
// again with the same plan: the watch stays there and is not set up twice.
Response Routes::wait_for_changes(const Request& req, RoutePlan& plan) {
    TAKE(token, bearer_token(req));
    auto since = query_version(req.target, "since");
    if (!since) return Response::error(400, "since must be a non-negative integer");
    // Watching starts before the first look, so that a change between the two is not missed.
    if (!plan.watch && plan.on_change) {
        auto watched = service_.watch_changes(token, plan.on_change);
        // The service can answer in three ways: a refusal, an empty optional when there is no room
        // for another watch, or a watch, which is moved into the plan so that it outlives this
        // call.
        if (auto* refusal = std::get_if<Refusal>(&watched)) return refusal_answer(*refusal);
        auto& watch = std::get<std::optional<ChangeFeed::Watch>>(watched);
        // The account's devices wait in as many pulls as they may: this one answers at once.
        if (!watch)
            plan.wait = std::chrono::milliseconds(0);
        else
            plan.watch = std::make_shared<ChangeFeed::Watch>(std::move(*watch));
    }
    auto result = service_.pull_changes(token, *since);
    // Cleared first, so that a refusal is not taken for "no news" because of a value left by an
    // earlier run.
    plan.nothing_new = false;
    return std::visit(Answers{[&](const VaultChangesState& c) {
                                  // Each part has to be empty and the version unmoved. With
                                  // since=7, an empty answer at version 7 is no news, but one at
                                  // version 8 is, because the device must learn the new number. A
                                  // full answer counts as news whatever it holds.
                                  plan.nothing_new = !c.full && c.version == *since &&
                                                     c.records.empty() && c.removed.empty() &&
                                                     !c.header && !c.folders;
                                  return Response::json(200, changes_answer(c));
                              },
                              [](const Refusal& r) { return refusal_answer(r); }},
                      result);
}

Response Routes::push_changes(const Request& req) {
    TAKE(token, bearer_token(req));
    TAKE(body, vault_body(req));
    // The changes sit in the body's vault slot and pass through the same reader, so leaving them
    // out is reported as "vault is missing".
    TAKE(changes, vault_field(body));
    TAKE(base, version_field(body.fields, "baseVersion"));
    auto result = service_.push_changes(token, changes, base);
    return std::visit(Answers{[](const Stored& s) { return stored_answer(s); },
                              [](const ChangesConflict& c) {
                                  // Unlike push(), a conflict here carries a set of changes in the
                                  // form pull_changes() uses, not the vault as one text.
                                  return Response::json(409, changes_answer(c.current));
                              },
                              [](const Refusal& r) { return refusal_answer(r); }},
                      result);
}

Response Routes::change_proof(const Request& req) {
    TAKE(token, bearer_token(req));
    TAKE(body, vault_body(req));
    TAKE(proof, string_field(body.fields, "authProof"));
    TAKE(new_proof, string_field(body.fields, "newAuthProof"));
    TAKE(vault, vault_field(body));
    TAKE(base, version_field(body.fields, "baseVersion"));
    // Everything is read before this single call, so a malformed body is refused before the
    // service is asked to change the proof or the vault.
    auto result = service_.change_proof(token, proof, new_proof, vault, base);
    return std::visit(
        Answers{
            [](const ProofChanged& p) {
                return Response::json(200, json{{"token", p.token}, {"version", p.version}}.dump());
            },
            [](const Conflict& c) { return Response::json(409, vault_answer(c.current)); },
            [](const Refusal& r) { return refusal_answer(r); }},
        result);
}

}  // namespace ferrolith::http
