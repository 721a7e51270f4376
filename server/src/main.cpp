// ferrolith-server: reads its settings, opens the store, and serves the sync API until
// SIGTERM or SIGINT.
#include "app/open_store.h"
#include "app/private_files.h"
#include "app/settings.h"
#include "app/token_key.h"
#include "common/heap.h"
#include "http/body_budget.h"
#include "http/cors.h"
#include "http/routes.h"
#include "http/server.h"
#include "service/login_throttle.h"
#include "service/registration_gate.h"
#include "service/sync_service.h"
#include "service/tokens.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace ferrolith;

namespace {

// Signals go to one waiting thread, started before anything slow (opening the database can
// wait on the network): a signal during start-up ends the process at once, a signal while
// serving stops the server cleanly.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
        waiter_ = std::thread([this] { wait(); });
    }
    ~StopSignals() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        if (!signalled_) pthread_kill(waiter_.native_handle(), SIGTERM);
        waiter_.join();
    }

    // From now on a signal stops `server` instead of ending the process.
    void serving(http::Server* server) {
        std::lock_guard lock(mutex_);
        server_ = server;
    }

private:
    void wait() {
        int sig = 0;
        sigwait(&set_, &sig);
        std::lock_guard lock(mutex_);
        signalled_ = true;
        if (done_) return;
        std::cerr << "ferrolith-server: " << (sig == SIGINT ? "SIGINT" : "SIGTERM")
                  << ", stopping\n";
        if (server_) {
            server_->stop();
        } else {
            // Nothing is served yet and nothing is half written (the store commits
            // atomically, the key file appears by rename).
            std::_Exit(0);
        }
    }

    sigset_t set_{};
    std::thread waiter_;
    std::mutex mutex_;
    http::Server* server_ = nullptr;
    bool done_ = false;
    bool signalled_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    bound_heap_growth();
    ParsedArgs args = parse_settings(argc, argv);
    if (args.help) {
        std::cout << usage_text();
        return 0;
    }
    if (!args.error.empty()) {
        std::cerr << "ferrolith-server: " << args.error << "\n";
        return 2;
    }
    const Settings& s = args.settings;
    StopSignals signals;

    // Several processes share one PostgreSQL database: each must sign with the same key, so
    // a key file made up by one of them on its own disk will not do.
    const char* env_key = std::getenv("FERROLITH_TOKEN_KEY");
    if (is_postgres_location(s.db) && s.key_file.empty() && !(env_key && *env_key)) {
        std::cerr << "ferrolith-server: with PostgreSQL, give every process the same token key: "
                     "--key-file PATH or FERROLITH_TOKEN_KEY\n";
        return 2;
    }

    make_new_files_private();
    std::string key_file = s.key_file.empty() ? default_key_file(s.db) : s.key_file;
    bool key_in_file = !(env_key && *env_key);
    auto closed = close_open_files(sqlite_path(s.db), key_in_file ? key_file : std::string());
    if (!closed.empty()) {
        std::string list;
        for (const auto& path : closed) list += (list.empty() ? "" : ", ") + path;
        std::cerr << "ferrolith-server: others could read " << list
                  << "; made private to this user\n";
    }

    std::unique_ptr<Store> store;
    std::string key;
    std::unique_ptr<SyncService> service;
    TokenSigner* tokens = nullptr;
    LoginThrottle throttle(system_now_ms);
    RegistrationGate registrations(s.registration_open, s.registration_limit, system_now_ms);
    std::unique_ptr<TokenSigner> signer;
    try {
        store = open_store(s.db, s.db_connections);
        key = load_token_key(key_file);
        signer = std::make_unique<TokenSigner>(key, s.token_ttl, system_now_ms);
        tokens = signer.get();
        service =
            std::make_unique<SyncService>(*store, *tokens, throttle, registrations, system_now_ms);
    } catch (const std::exception& e) {
        std::cerr << "ferrolith-server: " << e.what() << "\n";
        return 1;
    }
    http::Routes routes(*service, http::RouteOptions{s.trust_forwarded_for, s.body_limit,
                                                     std::chrono::milliseconds(s.poll_wait_ms)});
    http::Cors cors(s.cors_origins);

    http::ServerOptions options;
    options.host = s.listen_host;
    options.port = s.listen_port;
    options.tls_cert = s.tls_cert;
    options.tls_key = s.tls_key;
    options.io_threads = s.io_threads;
    options.worker_threads = s.threads;
    options.max_connections = s.max_connections;
    options.max_connections_per_address = s.max_connections_per_address;
    options.idle_timeout = std::chrono::milliseconds(s.idle_timeout_ms);
    options.request_timeout = std::chrono::milliseconds(s.request_timeout_ms);
    options.max_waiting = std::max<std::size_t>(1, s.max_connections / 2);
    options.max_waiting_per_address = std::max<std::size_t>(1, s.max_connections_per_address / 4);
    // Other processes may change a vault in a shared database: a waiting pull looks again.
    if (is_postgres_location(s.db)) options.wait_recheck = std::chrono::seconds(2);
    options.wire.loopback_listener = http::is_loopback_listener(s.listen_host);
    options.wire.public_hosts = s.public_hosts;
    options.wire.body_limit = s.body_limit;
    options.body_budget = s.body_budget ? s.body_budget : http::default_body_budget();

    http::Server server(options, routes, cors);
    try {
        server.bind();
    } catch (const std::exception& e) {
        std::cerr << "ferrolith-server: " << e.what() << "\n";
        return 1;
    }
    signals.serving(&server);
    std::cerr << "ferrolith-server: listening on " << (s.tls_cert.empty() ? "http://" : "https://")
              << s.listen_host << ":" << server.port() << "\n";
    server.run();
    signals.serving(nullptr);
    std::cerr << "ferrolith-server: stopped\n";
    return 0;
}
