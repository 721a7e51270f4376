// Load generator for bench/server.sh: N clients, each with its own account and a vault of a
// given size, pull or push as fast as they can for a fixed time against one or more server
// processes; prints operations per second and latency percentiles.
//
//   ferrolith-load --url http://127.0.0.1:8787 [--url ...] --clients 64 --seconds 3
//                  --vault-bytes 100000 --mode pull|push [--label TEXT]
//   ferrolith-load --mode fsync --dir PATH --vault-bytes 100000 --seconds 3
//                  (the disk's rate of one write of that size followed by fsync)
//   ferrolith-load --url URL --mode latency --half-open 400 --requests 50 --vault-bytes 100000
//                  (one client's pulls, one after another, while that many other
//                  connections sit on half-sent requests)
#include "common/codec.h"
#include "common/crypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ferrolith;
using Clock = std::chrono::steady_clock;

namespace {

std::string make_vault(const std::string& account, std::size_t bytes, int stamp) {
    std::string head =
        R"({"header":{"version":1,"account":)" + nlohmann::json(account).dump() +
        R"(,"kdf":{"alg":"argon2id","t":2,"m":32768,"p":1,"salt":"c2FsdHNhbHRzYWx0c2FsdA"},)"
        R"("wrappedVaultKey":{"iv":"aXZpdml2aXZpdml2","ct":"d3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBl","v":1},"createdAt":1700000000000},"records":[)";
    std::string out = head;
    // Records of about 1 KB of base64url text, like encrypted items.
    std::string ct = codec::base64url_encode(crypto::random_bytes(750));
    int i = 0;
    while (out.size() + ct.size() + 120 < bytes || i == 0) {
        if (i) out += ",";
        char id[32];
        std::snprintf(id, sizeof id, "rec%019d", i);  // 22 characters, like the client's ids
        out += R"({"id":")" + std::string(id) +
               R"(","type":"login","cipher":{"iv":"aXZpdml2aXZpdml2","ct":")" + ct +
               R"(","v":1},"updatedAt":)" + std::to_string(1700000000000LL + stamp) + "}";
        ++i;
    }
    out += R"(],"folders":[]})";
    return out;
}

struct Target {
    std::string host;
    int port;
};

Target parse_url(const std::string& url) {
    std::string rest = url.substr(url.find("://") + 3);
    auto colon = rest.rfind(':');
    return {rest.substr(0, colon), std::stoi(rest.substr(colon + 1))};
}

// A connection that sends the start of a request and then nothing more, as a slow or
// stalled client does. Sources are spread over 127.1.0.x, eight to an address, so that the
// per-address cap does not turn them away: they must cost the server nothing while they wait.
int open_half_request(const Target& target, int index) {
    // Returns a connected descriptor that the caller must close, or -1 when any step fails.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (1u + index / 8));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // inet_pton below reads numeric addresses, so in this mode the host in the URL has to be
    // dotted IPv4 and not a name.
    addr.sin_port = htons(static_cast<uint16_t>(target.port));
    ::inet_pton(AF_INET, target.host.c_str(), &addr.sin_addr);
    // The text breaks off inside a header name and has no blank line, so the server cannot take
    // the request as complete.
    std::string head = "GET /api/vault HTTP/1.1\r\nHost: " + target.host + "\r\nAuthori";
    // Binding must come before connect for the chosen source address to take effect. MSG_NOSIGNAL
    // turns a connection already closed by the server into an error return instead of a SIGPIPE
    // that would end the process. A short send counts as failure.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string register_body(const std::string& account, const std::string& vault) {
    std::string proof = codec::base64url_encode(crypto::sha256(account));
    return R"({"account":)" + nlohmann::json(account).dump() + R"(,"authProof":")" + proof +
           R"(","vault":)" + vault + "}";
}

// One client's request latency while `half_open` other connections stall mid-request.
int measure_latency(const Target& target, int half_open, int requests, std::size_t vault_bytes,
                    const std::string& label) {
    httplib::Client c(target.host, target.port);
    c.set_keep_alive(true);
    c.set_connection_timeout(30);
    c.set_read_timeout(60);
    std::string account = "latency-" + codec::hex_encode(crypto::random_bytes(4)) + "@bench";
    auto reg = c.Post("/api/register", register_body(account, make_vault(account, vault_bytes, 0)),
                      "application/json");
    if (!reg || reg->status / 100 != 2) {
        std::cerr << "latency: registration failed\n";
        return 1;
    }
    httplib::Headers auth{
        {"Authorization",
         "Bearer " + nlohmann::json::parse(reg->body)["token"].get<std::string>()}};
    c.stop();  // the measured pulls open their own connection among the stalled ones

    std::vector<int> stalled;
    for (int i = 0; i < half_open; ++i) {
        int fd = open_half_request(target, i);
        if (fd >= 0) stalled.push_back(fd);
    }
    std::vector<double> lat;
    int errors = 0;
    for (int i = 0; i < requests; ++i) {
        auto t0 = Clock::now();
        auto r = c.Get("/api/vault", auth);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r && r->status == 200)
            lat.push_back(ms);
        else
            ++errors;
    }
    // How many of the stalled connections the server still held open at the end.
    int still_open = 0;
    for (int fd : stalled) {
        char byte;
        ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++still_open;
        ::close(fd);
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double p) {
        if (lat.empty()) return 0.0;
        return lat[std::min(lat.size() - 1, static_cast<std::size_t>(p * lat.size()))];
    };
    std::printf("%-34s %-4s %8d reqs  p50 %7.2f ms  p99 %7.2f ms  errors %d  stalled open %d/%d\n",
                label.c_str(), "pull", requests, pct(0.50), pct(0.99), errors, still_open,
                half_open);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> urls;
    int clients = 64;
    double seconds = 3;
    std::size_t vault_bytes = 100000;
    std::string mode = "pull", label, dir;
    int half_open = 0, requests = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--url")
            urls.push_back(v);
        else if (k == "--clients")
            clients = std::stoi(v);
        else if (k == "--seconds")
            seconds = std::stod(v);
        else if (k == "--vault-bytes")
            vault_bytes = std::stoul(v);
        else if (k == "--mode")
            mode = v;
        else if (k == "--label")
            label = v;
        else if (k == "--dir")
            dir = v;
        else if (k == "--half-open")
            half_open = std::stoi(v);
        else if (k == "--requests")
            requests = std::stoi(v);
    }
    // The disk's own rate for what a push costs it: write the bytes, then fsync.
    if (mode == "fsync") {
        std::string path = (dir.empty() ? std::string(".") : dir) + "/fsync-probe.bin";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        std::string block(vault_bytes, 'x');
        std::vector<double> lat;
        auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            auto t0 = Clock::now();
            if (::pwrite(fd, block.data(), block.size(), 0) != static_cast<ssize_t>(block.size()) ||
                ::fsync(fd) != 0) {
                std::perror("write");
                break;
            }
            lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        ::close(fd);
        ::unlink(path.c_str());
        std::sort(lat.begin(), lat.end());
        std::printf("%-34s %-4s %8.1f ops/s  p50 %7.2f ms\n", label.c_str(), "disk",
                    lat.size() / elapsed, lat.empty() ? 0.0 : lat[lat.size() / 2]);
        return 0;
    }
    if (urls.empty()) {
        std::cerr << "usage: ferrolith-load --url URL [--url URL] --clients N --seconds S "
                     "--vault-bytes B --mode pull|push\n";
        return 2;
    }
    if (mode == "latency")
        return measure_latency(parse_url(urls[0]), half_open, requests, vault_bytes, label);

    std::string run = codec::hex_encode(crypto::random_bytes(4));
    std::atomic<bool> go{false}, stop{false};
    std::atomic<int> ready{0}, errors{0};
    std::mutex m;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            Target target = parse_url(urls[t % urls.size()]);
            httplib::Client c(target.host, target.port);
            c.set_keep_alive(true);
            c.set_connection_timeout(30);
            c.set_read_timeout(60);
            c.set_write_timeout(60);
            std::string account = "load-" + run + "-" + std::to_string(t) + "@bench";
            auto reg =
                c.Post("/api/register", register_body(account, make_vault(account, vault_bytes, 0)),
                       "application/json");
            if (!reg || reg->status / 100 != 2) {
                ++errors;
                ++ready;
                return;
            }
            std::string token = nlohmann::json::parse(reg->body)["token"];
            httplib::Headers auth{{"Authorization", "Bearer " + token}};
            long long version = 1;
            std::string push_doc = make_vault(account, vault_bytes, 1);
            std::vector<double> mine;
            ++ready;
            while (!go) std::this_thread::yield();
            while (!stop) {
                auto start = Clock::now();
                bool ok;
                if (mode == "pull") {
                    auto r = c.Get("/api/vault", auth);
                    ok = r && r->status == 200;
                } else {
                    auto r = c.Put("/api/vault", auth,
                                   R"({"vault":)" + push_doc + R"(,"baseVersion":)" +
                                       std::to_string(version) + "}",
                                   "application/json");
                    ok = r && r->status == 200;
                    if (ok) version += 1;
                    if (r && r->status == 409)
                        version = nlohmann::json::parse(r->body)["version"];  // resynchronise
                    if (!ok && errors < 3) {
                        std::lock_guard lock(m);
                        std::cerr << "push error: "
                                  << (r ? std::to_string(r->status) + " " + r->body.substr(0, 120)
                                        : httplib::to_string(r.error()))
                                  << "\n";
                    }
                }
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (ok)
                    mine.push_back(ms);
                else
                    ++errors;
            }
            std::lock_guard lock(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto start = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& th : threads) th.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        if (latencies.empty()) return 0.0;
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(p * latencies.size()))];
    };
    double rate = latencies.size() / elapsed;
    std::printf("%-34s %-4s %8.1f ops/s  %8.1f MB/s  p50 %7.1f ms  p99 %7.1f ms  errors %d\n",
                label.c_str(), mode.c_str(), rate, rate * vault_bytes / 1e6, pct(0.50), pct(0.99),
                errors.load());
    return 0;
}
