// The API's routes: each reads its inputs, calls the service and maps the result onto an
// answer. Runs on the worker pool, because service calls wait for the database; what a
// route allows before its body is read (plan) runs on the connection's own thread.
#pragma once

#include "http/message.h"
#include "service/sync_service.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ferrolith::http {

struct RouteOptions {
    bool trust_forwarded_for = false;
    // The body limit of the routes that carry a vault; every other route takes a few KiB.
    std::size_t vault_body_limit = 16 * 1024 * 1024;
    // The longest a pull of what changed may wait for news (zero: it never waits).
    std::chrono::milliseconds max_wait{30'000};
};

// What a request may cost, decided from its head alone.
struct RoutePlan {
    std::size_t body_limit = 0;
    // The answer that refuses the request before its body is read.
    std::optional<Response> refusal;
    // The client as limits count it (its address key, behind a trusted proxy the forwarded
    // one), and whether it is one the server cannot name yet (a new registration): the body
    // budget's shares are kept by these.
    std::string client;
    bool stranger = false;
    // The place a registration's head took in the registration limit, used by its route.
    std::shared_ptr<RegistrationGate::Place> registration;

    // A pull of what changed that asked to wait for news: how long at most (zero: it answers at
    // once). The connection sets `on_change` before the route runs, and runs the route again
    // while its answer is `nothing_new`, until the time is up; the route keeps the vault's
    // `watch` here between the runs.
    std::chrono::milliseconds wait{0};
    ChangeFeed::Listener on_change;
    std::shared_ptr<ChangeFeed::Watch> watch;
    bool nothing_new = false;
};

class Routes {
public:
    Routes(SyncService& service, RouteOptions options);

    // Never throws; needs no database.
    RoutePlan plan(const Request& head);
    // Never throws: a failing database becomes 503 (507 when its disk is full), anything
    // else 500 (all logged). `plan` is what plan() gave for the request's head.
    Response handle(const Request& req, RoutePlan& plan);

    // Login, the kdf lookup and anything else that carries no vault.
    static constexpr std::size_t kSmallBodyLimit = 8 * 1024;

private:
    enum class Body { Small, Vault };
    enum class Gate { None, Registration, Login, Token };
    struct Route {
        const char* method;
        const char* path;
        Response (Routes::*run)(const Request&);
        Body body;
        Gate gate;
    };
    static const Route* find(const Request& req, bool& path_known);

    Response dispatch(const Request& req, RoutePlan& plan);
    Response health(const Request& req);
    Response register_account(const Request& req, std::shared_ptr<RegistrationGate::Place> place);
    Response login(const Request& req);
    Response kdf(const Request& req);
    Response pull(const Request& req);
    Response push(const Request& req);
    Response pull_changes(const Request& req);
    Response wait_for_changes(const Request& req, RoutePlan& plan);
    Response push_changes(const Request& req);
    Response change_proof(const Request& req);

    SyncService& service_;
    RouteOptions options_;
};

// The answer that a refusal of the service maps onto.
Response refusal_answer(const Refusal& r);

}  // namespace ferrolith::http
