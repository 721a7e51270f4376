// Load generator for bench/server.sh: N clients, each with its own account and a vault of a
// given size, pull or push as fast as they can for a fixed time against one or more server
// processes; prints operations per second and latency percentiles.
//
//   ferrolith-load --url http://127.0.0.1:8787 [--url ...] --clients 64 --seconds 3
//                  --vault-bytes 100000 --mode pull|push [--label TEXT]
//   ferrolith-load --mode fsync --dir PATH --vault-bytes 100000 --seconds 3
//                  (the disk's rate of one write of that size followed by fsync)
#include "service/crypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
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
    std::string ct = crypto::base64url_encode(crypto::random_bytes(750));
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> urls;
    int clients = 64;
    double seconds = 3;
    std::size_t vault_bytes = 100000;
    std::string mode = "pull", label, dir;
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

    std::string run = crypto::hex_encode(crypto::random_bytes(4));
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
            std::string proof = crypto::base64url_encode(crypto::sha256(account));
            std::string vault = make_vault(account, vault_bytes, 0);
            std::string body = R"({"account":)" + nlohmann::json(account).dump() +
                               R"(,"authProof":")" + proof + R"(","vault":)" + vault + "}";
            auto reg = c.Post("/api/register", body, "application/json");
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
