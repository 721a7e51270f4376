// The API's routes: each reads its inputs, calls the service and maps the outcome onto an
// answer. Runs on the worker pool, because service calls wait for the database.
#pragma once

#include "http/message.h"
#include "service/sync_service.h"

namespace ferrolith::http {

struct RouteOptions {
    bool trust_forwarded_for = false;
};

class Routes {
public:
    Routes(SyncService& service, RouteOptions options);

    // Never throws: a failing database becomes 503 (507 when its disk is full), anything
    // else 500 (all logged).
    Response handle(const Request& req);

private:
    Response dispatch(const Request& req);
    Response health();
    Response register_account(const Request& req);
    Response login(const Request& req);
    Response kdf(const Request& req);
    Response pull(const Request& req);
    Response push(const Request& req);
    Response change_proof(const Request& req);

    SyncService& service_;
    RouteOptions options_;
};

}  // namespace ferrolith::http
