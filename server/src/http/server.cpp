// Boost 1.74's awaitable uses std::exchange without including <utility>, so it comes first,
#include <utility>
// in a block of its own that include sorting leaves alone.

#include "common/heap.h"
#include "http/access_log.h"
#include "http/body_budget.h"
#include "http/connection_limits.h"
#include "http/request_parsing.h"
#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace ferrolith::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kHeaderLimit = 16 * 1024;
// Bytes read from a socket at a time; the read buffer never holds more than the header
// limit and one read beyond it.
constexpr std::size_t kReadChunk = 16 * 1024;
// After refusing a body, what is still read (and dropped) so that the client sees the
// answer instead of a reset.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kDrainTime{1000};
// How long a body waits for room in the budget, and how often it looks. A body's share
// grows read by read, with what has arrived.
constexpr std::chrono::milliseconds kBudgetWait{2000};
constexpr std::chrono::milliseconds kBudgetPoll{25};

// Runs `f` on the worker pool and resumes the coroutine on its own executor with the result.
template <class F>
awaitable<Response> on_pool(asio::thread_pool& pool, F f) {
    auto home = co_await asio::this_coro::executor;
    co_return co_await asio::async_initiate<decltype(use_awaitable), void(Response)>(
        [&pool, home](auto handler, F work) {
            asio::post(
                pool, [handler = std::move(handler), work = std::move(work), home]() mutable {
                    Response r = work();
                    asio::post(home, [handler = std::move(handler), r = std::move(r)]() mutable {
                        handler(std::move(r));
                    });
                });
        },
        use_awaitable, std::move(f));
}

Request head_of(const bhttp::request_parser<bhttp::string_body>& parser, const std::string& peer) {
    const auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.path = target_path(req.target);
    req.peer = peer;
    for (const auto& field : msg) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        req.headers.push_back({std::move(name), std::string(field.value())});
    }
    return req;
}

Framing framing_of(const bhttp::request_parser<bhttp::string_body>& parser) {
    Framing f;
    f.chunked = parser.chunked();
    if (auto n = parser.content_length()) f.content_length = *n;
    return f;
}

// The deadline of one request. Unlike the stream's own time-out, which closes the socket,
// it only cancels the pending read, so that the client can still be told 408.
class RequestDeadline {
public:
    RequestDeadline(tcp::socket& socket, std::chrono::milliseconds limit)
        : state_(std::make_shared<State>()), timer_(socket.get_executor()) {
        state_->socket = &socket;
        timer_.expires_after(limit);
        timer_.async_wait([state = state_](const beast::error_code& ec) {
            if (ec || !state->socket) return;
            state->expired = true;
            beast::error_code ignored;
            state->socket->cancel(ignored);
        });
    }
    ~RequestDeadline() {
        state_->socket = nullptr;  // a completion already queued must not touch the socket
        timer_.cancel();
    }
    bool expired() const { return state_->expired; }

private:
    struct State {
        tcp::socket* socket = nullptr;
        bool expired = false;
    };
    std::shared_ptr<State> state_;
    asio::steady_timer timer_;
};

// Takes the body over rather than copying it: a pulled vault can be megabytes.
bhttp::response<bhttp::string_body> to_wire(Response& r, bool keep_alive) {
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(r.status), 11};
    if (!r.content_type.empty()) res.set(bhttp::field::content_type, r.content_type);
    for (const auto& h : r.headers) res.set(h.name, h.value);
    res.body() = std::move(r.body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
}

}  // namespace

struct Server::Impl {
    ServerOptions options;
    Routes& routes;
    const Cors& cors;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::atomic<std::size_t> next_context{0};
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::ssl::context> tls;
    asio::thread_pool workers;
    std::shared_ptr<ConnectionLimits> limits;
    std::shared_ptr<ConnectionLimits> waiting;
    std::shared_ptr<BodyBudget> budget;
    std::atomic<bool> stopping{false};

    Impl(ServerOptions o, Routes& r, const Cors& c)
        : options(std::move(o)),
          routes(r),
          cors(c),
          workers(std::max<std::size_t>(1, options.worker_threads)),
          limits(std::make_shared<ConnectionLimits>(options.max_connections,
                                                    options.max_connections_per_address)),
          waiting(std::make_shared<ConnectionLimits>(options.max_waiting,
                                                     options.max_waiting_per_address)),
          budget(std::make_shared<BodyBudget>(options.body_budget, options.wire.body_limit)) {
        std::size_t n = options.io_threads ? options.io_threads
                                           : std::max(1u, std::thread::hardware_concurrency());
        for (std::size_t i = 0; i < n; ++i) {
            contexts.push_back(std::make_unique<asio::io_context>(1));
            guards.push_back(asio::make_work_guard(*contexts.back()));
        }
    }

    asio::io_context& pick_context() {
        return *contexts[next_context.fetch_add(1) % contexts.size()];
    }

    template <class Stream>
    static tcp::socket& socket_of(Stream& s) {
        return beast::get_lowest_layer(s).socket();
    }

    template <class Stream>
    awaitable<void> send(Stream& stream, const Request& req, Response res, bool keep_alive,
                         SteadyClock::time_point started) {
        cors.decorate(req, res);
        auto wire = to_wire(res, keep_alive);
        beast::get_lowest_layer(stream).expires_after(options.write_timeout);
        beast::error_code ec;
        co_await bhttp::async_write(stream, wire, asio::redirect_error(use_awaitable, ec));
        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
        log_request(req.method, req.path, res.status, ms);
        if (ec) throw beast::system_error(ec);
    }

    // After refusing a request whose body was not read: stop sending, then read and drop
    // what the client still sends for a moment, so it reads the answer rather than a reset.
    template <class Stream>
    awaitable<void> drain(Stream& stream) {
        beast::error_code ec;
        socket_of(stream).shutdown(tcp::socket::shutdown_send, ec);
        beast::get_lowest_layer(stream).expires_after(kDrainTime);
        std::vector<char> sink(kReadChunk);
        std::size_t total = 0;
        while (!ec && total < kDrainBytes) {
            total += co_await beast::get_lowest_layer(stream).async_read_some(
                asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
        }
    }

    static Response refusal_for(const beast::error_code& ec, std::size_t body_limit) {
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
            return Response::error(431, "Request header block too large (limit 16384 bytes)");
        }
        if (ec == bhttp::error::body_limit) {
            return Response::error(
                413, "Request body too large (limit " + std::to_string(body_limit) + " bytes)");
        }
        if (ec == beast::error::timeout) return Response::error(408, "Request timed out");
        return Response::error(400, "Malformed request");
    }

    static bool peer_gone(const beast::error_code& ec) {
        return ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
               ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
               ec == asio::error::broken_pipe || ec == asio::ssl::error::stream_truncated;
    }

    // One request on its way through serve(): what has been read of it so far.
    struct Exchange {
        bhttp::request_parser<bhttp::string_body> parser;
        Request req;
        Framing framing;
        bool has_body = false;
        std::size_t body_limit = 0;
        SteadyClock::time_point started = SteadyClock::now();
        std::optional<RequestDeadline> deadline;
        RoutePlan plan;
        std::optional<BodyBudget::Hold> budget;
        // The answer when the body found no room in the budget in time.
        std::optional<Response> busy;
    };

    enum class Next { KeepGoing, Close };

    // Waits for the first byte of the next request no longer than the idle time.
    template <class Stream>
    awaitable<bool> await_request(Stream& stream, beast::flat_buffer& buffer) {
        if (buffer.size() > 0) co_return true;
        beast::error_code ec;
        beast::get_lowest_layer(stream).expires_after(options.idle_timeout);
        std::size_t n = co_await stream.async_read_some(buffer.prepare(kReadChunk),
                                                        asio::redirect_error(use_awaitable, ec));
        if (ec) co_return false;
        buffer.commit(n);
        co_return true;
    }

    // Phase 1: the head, under one deadline for the whole request.
    template <class Stream>
    awaitable<beast::error_code> read_headers(Stream& stream, beast::flat_buffer& buffer,
                                              Exchange& x) {
        x.parser.header_limit(kHeaderLimit);
        // The largest any route takes, until the head names the route: the parser checks a
        // declared length against it as the head ends.
        x.parser.body_limit(options.wire.body_limit);
        beast::get_lowest_layer(stream).expires_never();
        x.deadline.emplace(socket_of(stream), options.request_timeout);
        beast::error_code ec;
        co_await bhttp::async_read_header(stream, buffer, x.parser,
                                          asio::redirect_error(use_awaitable, ec));
        if (x.deadline->expired()) ec = beast::error::timeout;
        co_return ec;
    }

    // Phase 2: everything that can be refused from the head alone, before a byte of the body
    // is held: the wire rules, the route's own body limit and its checks of address or token.
    std::optional<Response> refuse_early(Exchange& x, const std::string& peer) {
        x.req = head_of(x.parser, peer);
        x.framing = framing_of(x.parser);
        x.has_body = x.framing.chunked || x.framing.content_length.value_or(0) > 0;
        x.plan = routes.plan(x.req);
        x.body_limit = x.plan.body_limit;
        x.parser.body_limit(x.plan.body_limit);
        if (auto refusal = check_head(x.req, x.framing, options.wire, x.body_limit)) return refusal;
        if (x.req.method == "OPTIONS") return std::nullopt;
        return x.plan.refusal;
    }

    // Phase 4 (as the body arrives): the body's share of the budget grows to what has
    // arrived, waiting briefly when there is no room.
    awaitable<std::optional<Response>> hold_arrived(Exchange& x) {
        std::size_t arrived = x.parser.get().body().size();
        if (!x.budget) {
            x.budget.emplace(BodyBudget::open(budget, {x.plan.client, x.plan.stranger}));
        }
        if (arrived <= x.budget->bytes()) co_return std::nullopt;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        auto give_up = SteadyClock::now() + kBudgetWait;
        while (!x.budget->resize(arrived)) {
            if (SteadyClock::now() >= give_up) {
                co_return refusal_answer(
                    Refusal{Refusal::Busy, "The server is busy; try again shortly", 1000});
            }
            pause.expires_after(kBudgetPoll);
            beast::error_code ec;
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        }
        co_return std::nullopt;
    }

    // Phase 5: the body, within the route's limit and the request's deadline, read by read
    // so that its share of the budget follows what has arrived.
    template <class Stream>
    awaitable<beast::error_code> read_body(Stream& stream, beast::flat_buffer& buffer,
                                           Exchange& x) {
        beast::error_code ec;
        if (x.has_body && !x.req.header("expect").empty()) {
            bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, 11};
            co_await bhttp::async_write(stream, go_on, asio::redirect_error(use_awaitable, ec));
            if (ec) co_return ec;
        }
        while (!x.parser.is_done()) {
            co_await bhttp::async_read_some(stream, buffer, x.parser,
                                            asio::redirect_error(use_awaitable, ec));
            if (x.deadline->expired()) ec = beast::error::timeout;
            if (ec) break;
            if ((x.busy = co_await hold_arrived(x))) break;
        }
        x.deadline.reset();
        x.req.body = std::move(x.parser.get().body());
        co_return ec;
    }

    // Answers a request refused before its body was read. A body that may still be coming
    // ends the connection (after draining, so the client reads the answer).
    template <class Stream>
    awaitable<Next> refuse(Stream& stream, Exchange& x, Response refusal) {
        x.deadline.reset();
        bool close = x.has_body || (!x.framing.content_length && !x.framing.chunked &&
                                    (x.req.method == "POST" || x.req.method == "PUT"));
        bool keep = !close && x.parser.get().keep_alive();
        co_await send(stream, x.req, std::move(refusal), keep, x.started);
        if (keep) co_return Next::KeepGoing;
        if (close) co_await drain(stream);
        co_return Next::Close;
    }

    awaitable<Response> run_route(Exchange& x) {
        co_return co_await on_pool(workers, [this, &x] {
            Response answer = routes.handle(x.req, x.plan);
            if (x.req.body.size() >= kLargeVaultBytes || answer.body.size() >= kLargeVaultBytes)
                return_free_heap();
            return answer;
        });
    }

    // Set from another thread when the vault of a waiting pull changes; read and waited on
    // only on the connection's own thread.
    struct News {
        explicit News(asio::any_io_executor executor) : timer(executor) {}
        asio::steady_timer timer;
        bool arrived = false;
    };

    // A pull of what changed that may wait: asks the route, and while it answers "nothing new",
    // waits on the connection's own thread (holding no worker) for the vault to change, for the
    // next look at the store, or for the end of the wait, then asks again. Over the caps on
    // waiting pulls it answers at once.
    awaitable<Response> answer_with_news(Exchange& x) {
        auto slot = ConnectionLimits::acquire(waiting, x.plan.client);
        if (!slot) {
            x.plan.wait = std::chrono::milliseconds(0);
            co_return co_await run_route(x);
        }
        auto executor = co_await asio::this_coro::executor;
        auto news = std::make_shared<News>(executor);
        std::weak_ptr<News> weak = news;
        x.plan.on_change = [executor, weak] {
            asio::post(executor, [weak] {
                if (auto n = weak.lock()) {
                    n->arrived = true;
                    n->timer.cancel();
                }
            });
        };
        auto until = SteadyClock::now() + x.plan.wait;
        for (;;) {
            news->arrived = false;
            Response res = co_await run_route(x);
            auto now = SteadyClock::now();
            if (!x.plan.nothing_new || x.plan.wait.count() == 0 || now >= until) co_return res;
            if (news->arrived) continue;
            auto next = until;
            if (options.wait_recheck.count() > 0)
                next = std::min(until, now + options.wait_recheck);
            news->timer.expires_at(next);
            beast::error_code ec;
            co_await news->timer.async_wait(asio::redirect_error(use_awaitable, ec));
            if (SteadyClock::now() >= until && !news->arrived) co_return res;
        }
    }

    // Serves one request, phase by phase.
    template <class Stream>
    awaitable<Next> serve_one(Stream& stream, beast::flat_buffer& buffer, const std::string& peer) {
        Exchange x;
        if (auto ec = co_await read_headers(stream, buffer, x)) {
            x.deadline.reset();
            if (peer_gone(ec)) co_return Next::Close;
            Request unknown;
            unknown.method = "-";
            unknown.path = "-";
            co_await send(stream, unknown, refusal_for(ec, options.wire.body_limit), false,
                          x.started);
            co_return Next::Close;
        }
        if (auto refusal = refuse_early(x, peer)) co_return co_await refuse(stream, x, *refusal);
        // Phase 3: a CORS preflight is answered here and never reaches a route.
        if (auto answer = cors.preflight(x.req); answer && !x.has_body) {
            x.deadline.reset();
            bool keep = x.parser.get().keep_alive();
            co_await send(stream, x.req, std::move(*answer), keep, x.started);
            co_return keep ? Next::KeepGoing : Next::Close;
        }
        auto ec = co_await read_body(stream, buffer, x);
        if (x.busy) co_return co_await refuse(stream, x, std::move(*x.busy));
        if (ec) {
            if (peer_gone(ec)) co_return Next::Close;
            co_await send(stream, x.req, refusal_for(ec, x.body_limit), false, x.started);
            co_await drain(stream);
            co_return Next::Close;
        }
        // Phase 6: the route, on the worker pool; phase 7: the answer.
        bool keep = x.parser.get().keep_alive();
        beast::get_lowest_layer(stream).expires_never();
        // (Not one conditional expression of two co_awaits: GCC 12 destroys its result twice.)
        Response res;
        if (x.plan.wait.count() > 0)
            res = co_await answer_with_news(x);
        else
            res = co_await run_route(x);
        x.req.body = std::string();
        x.budget.reset();
        co_await send(stream, x.req, std::move(res), keep, x.started);
        co_return keep ? Next::KeepGoing : Next::Close;
    }

    // Serves one connection's requests one after another (pipelined requests wait in the
    // buffer and are answered in order).
    template <class Stream>
    awaitable<void> serve(Stream& stream, const std::string& peer) {
        beast::flat_buffer buffer(kHeaderLimit + kReadChunk);
        while (co_await await_request(stream, buffer)) {
            if (co_await serve_one(stream, buffer, peer) == Next::Close) co_return;
        }
    }

    awaitable<void> plain_connection(tcp::socket socket, std::string peer, ConnectionLimits::Slot) {
        beast::tcp_stream stream(std::move(socket));
        try {
            co_await serve(stream, peer);
        } catch (const std::exception&) {
            // A write failed or timed out: the client is gone.
        }
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    awaitable<void> tls_connection(tcp::socket socket, std::string peer, ConnectionLimits::Slot) {
        beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
        try {
            beast::get_lowest_layer(stream).expires_after(options.request_timeout);
            co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
            co_await serve(stream, peer);
            beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
            beast::error_code ec;
            co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ec));
        } catch (const std::exception&) {
        }
        beast::error_code ec;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    awaitable<void> accept_loop() {
        asio::steady_timer pause(acceptor->get_executor());
        while (!stopping) {
            asio::io_context& ctx = pick_context();
            tcp::socket socket(ctx);
            beast::error_code ec;
            co_await acceptor->async_accept(socket, asio::redirect_error(use_awaitable, ec));
            if (ec == asio::error::operation_aborted || stopping) co_return;
            if (ec) {
                // Out of descriptors, say: wait a little instead of spinning.
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
                continue;
            }
            auto remote = socket.remote_endpoint(ec);
            if (ec) continue;
            std::string peer = remote.address().to_string();
            auto slot = ConnectionLimits::acquire(limits, peer);
            if (!slot) {
                // Over a cap: the connection is closed at once, before reading anything.
                socket.close(ec);
                continue;
            }
            socket.set_option(tcp::no_delay(true), ec);
            if (tls) {
                asio::co_spawn(ctx, tls_connection(std::move(socket), peer, std::move(*slot)),
                               asio::detached);
            } else {
                asio::co_spawn(ctx, plain_connection(std::move(socket), peer, std::move(*slot)),
                               asio::detached);
            }
        }
    }
};

Server::Server(ServerOptions options, Routes& routes, const Cors& cors)
    : impl_(std::make_unique<Impl>(std::move(options), routes, cors)) {}

Server::~Server() {
    stop();
}

void Server::bind() {
    auto& o = impl_->options;
    if (!o.tls_cert.empty()) {
        auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1);
        beast::error_code ec;
        ctx->use_certificate_chain_file(o.tls_cert, ec);
        if (!ec) ctx->use_private_key_file(o.tls_key, asio::ssl::context::pem, ec);
        if (ec) {
            throw std::runtime_error("cannot load the TLS certificate or key (" + o.tls_cert +
                                     ", " + o.tls_key + ")");
        }
        impl_->tls = std::move(ctx);
    }
    // Each connection holds a descriptor: raise the soft limit as far as allowed and keep
    // the connection cap under it.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        if (lim.rlim_cur < lim.rlim_max) {
            lim.rlim_cur = lim.rlim_max;
            setrlimit(RLIMIT_NOFILE, &lim);
            getrlimit(RLIMIT_NOFILE, &lim);
        }
        if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur > 128) {
            std::size_t room = static_cast<std::size_t>(lim.rlim_cur) - 96;
            if (o.max_connections > room) {
                o.max_connections = room;
                impl_->limits = std::make_shared<ConnectionLimits>(o.max_connections,
                                                                   o.max_connections_per_address);
            }
        }
    }
    beast::error_code ec;
    auto address = asio::ip::make_address(o.host == "localhost" ? "127.0.0.1" : o.host, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port) +
                                 ": not an IP address");
    tcp::endpoint endpoint(address, static_cast<unsigned short>(o.port));
    auto acceptor = std::make_unique<tcp::acceptor>(*impl_->contexts[0]);
    acceptor->open(endpoint.protocol(), ec);
    // SO_REUSEADDR only, never SO_REUSEPORT: a second server must not start on a taken port.
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(1024, ec);
    if (ec) {
        throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port) +
                                 ": " + ec.message());
    }
    impl_->acceptor = std::move(acceptor);
}

int Server::port() const {
    return impl_->acceptor ? impl_->acceptor->local_endpoint().port() : impl_->options.port;
}

void Server::run() {
    if (impl_->stopping) return;
    asio::co_spawn(*impl_->contexts[0], impl_->accept_loop(), asio::detached);
    std::vector<std::thread> threads;
    for (auto& ctx : impl_->contexts) threads.emplace_back([c = ctx.get()] { c->run(); });
    for (auto& t : threads) t.join();
    // Handlers already running finish (a push in progress commits or not, but never half);
    // their answers are not sent.
    impl_->workers.join();
}

void Server::stop() {
    if (impl_->stopping.exchange(true)) return;
    for (auto& ctx : impl_->contexts) ctx->stop();
}

}  // namespace ferrolith::http
