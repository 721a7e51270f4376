// ferrolith-server: reads its settings, opens the store, and serves the sync API until
// SIGTERM or SIGINT.
#include "app/settings.h"
#include "app/token_key.h"
#include "http/api.h"
#include "service/login_throttle.h"
#include "service/sync_service.h"
#include "service/tokens.h"
#include "store/store.h"

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

using namespace ferrolith;

namespace {

// The library listens with a backlog of 5, which drops connection attempts when many
// clients connect at once; listen() again on the bound socket raises it.
template <class Base>
class WideBacklog : public Base {
 public:
  using Base::Base;
  void widen_backlog() { ::listen(this->svr_sock_, 1024); }
};

}  // namespace

int main(int argc, char** argv) {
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

  // Signals go to one waiting thread, not to whichever worker happens to run.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Store> store;
  try {
    store = open_store(s.db, s.db_connections);
  } catch (const std::exception& e) {
    std::cerr << "ferrolith-server: " << e.what() << "\n";
    return 1;
  }

  std::string key;
  try {
    key = load_token_key(s.key_file.empty() ? default_key_file(s.db) : s.key_file);
  } catch (const std::exception& e) {
    std::cerr << "ferrolith-server: " << e.what() << "\n";
    return 1;
  }

  TokenSigner tokens(key, s.token_ttl, system_now_ms);
  LoginThrottle throttle(system_now_ms);
  SyncService service(*store, tokens, throttle, system_now_ms);

  std::unique_ptr<httplib::Server> server;
  std::function<void()> widen_backlog;
  if (!s.tls_cert.empty()) {
    auto tls = std::make_unique<WideBacklog<httplib::SSLServer>>(s.tls_cert.c_str(), s.tls_key.c_str());
    widen_backlog = [p = tls.get()] { p->widen_backlog(); };
    if (!tls->is_valid()) {
      std::cerr << "ferrolith-server: cannot load the TLS certificate or key (" << s.tls_cert << ", " << s.tls_key
                << ")\n";
      return 1;
    }
    server = std::move(tls);
  } else {
    auto plain = std::make_unique<WideBacklog<httplib::Server>>();
    widen_backlog = [p = plain.get()] { p->widen_backlog(); };
    server = std::move(plain);
  }
  std::size_t threads = s.threads;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server->set_keep_alive_max_count(1000);
  server->set_keep_alive_timeout(5);
  server->set_read_timeout(15);
  server->set_write_timeout(30);
  install_api(*server, service, HttpOptions{s.cors_origins, s.body_limit, s.trust_forwarded_for});

  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a
  // second server start on a port that is taken and silently share its connections.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  errno = 0;
  if (!server->bind_to_port(s.listen_host, s.listen_port)) {
    int err = errno;
    std::cerr << "ferrolith-server: cannot listen on " << s.listen_host << ":" << s.listen_port;
    if (err) std::cerr << ": " << std::strerror(err);
    std::cerr << "\n";
    return 1;
  }
  widen_backlog();

  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    signalled = true;
    std::cerr << "ferrolith-server: " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping\n";
    server->stop();
  });

  std::cerr << "ferrolith-server: listening on " << (s.tls_cert.empty() ? "http://" : "https://") << s.listen_host
            << ":" << s.listen_port << "\n";
  bool ok = server->listen_after_bind();

  // A listen that ended without a signal (a socket failure) still has to release the waiter.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  std::cerr << "ferrolith-server: stopped\n";
  return ok ? 0 : 1;
}
