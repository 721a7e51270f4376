// Many clients at once, two server processes on one PostgreSQL, and a server killed in the
// middle of a stream of pushes.
#include "support/fixtures.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <thread>

namespace ferrolith {
namespace {

using nlohmann::json;
using namespace ferrolith::testing;

struct Accepted {
    long long base, version;
    std::string vault;
};

// 16 clients pull and push in parallel, each push based on what it last pulled (and, after
// a 409, one retry on the conflict answer's version, as the sync cycle does). Every accepted
// push must replace exactly the version it was based on.
void run_clients(const std::vector<const ServerProcess*>& servers) {
    const std::string name = unique_name("crowd");
    std::string token0;
    {
        auto c = servers[0]->client();
        token0 = register_account(*c, name, proof(name), vault_text(name));
    }
    constexpr int kClients = 16, kRounds = 12;
    std::mutex m;
    std::vector<Accepted> accepted;
    std::atomic<int> conflicts{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            auto c = servers[t % servers.size()]->client();
            auto lr = c->Post("/api/login", login_body(name, proof(name)), "application/json");
            if (!lr || lr->status != 200) {
                ++failures;
                std::cout << "login failed: "
                          << (lr ? std::to_string(lr->status) + " " + lr->body
                                 : httplib::to_string(lr.error()))
                          << "\n";
                return;
            }
            std::string token = json::parse(lr->body)["token"];
            for (int r = 0; r < kRounds; ++r) {
                auto pulled = c->Get("/api/vault", bearer(token));
                if (!pulled || pulled->status != 200) {
                    ++failures;
                    std::cout << "pull failed: "
                              << (pulled ? std::to_string(pulled->status) + " " + pulled->body
                                         : httplib::to_string(pulled.error()))
                              << "\n";
                    continue;
                }
                long long base = json::parse(pulled->body)["version"];
                for (int attempt = 0; attempt < 2; ++attempt) {
                    std::string doc = vault_text(name, 1 + r % 3,
                                                 "c" + std::to_string(t) + "r" + std::to_string(r) +
                                                     "a" + std::to_string(attempt));
                    auto pushed = c->Put("/api/vault", bearer(token), push_body(doc, base),
                                         "application/json");
                    if (!pushed) {
                        ++failures;
                        std::cout << "push transport failure: "
                                  << httplib::to_string(pushed.error()) << "\n";
                        break;
                    }
                    auto answer = json::parse(pushed->body);
                    if (pushed->status == 200) {
                        std::lock_guard lock(m);
                        accepted.push_back({base, answer["version"].get<long long>(), doc});
                        break;
                    }
                    if (pushed->status != 409) {
                        ++failures;
                        std::cout << "push answered " << pushed->status << " " << pushed->body
                                  << "\n";
                        break;
                    }
                    ++conflicts;
                    base = answer["version"];
                }
            }
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(failures.load(), 0);
    ASSERT_FALSE(accepted.empty());
    std::set<long long> versions;
    const Accepted* last = &accepted[0];
    for (const auto& a : accepted) {
        EXPECT_EQ(a.version, a.base + 1);
        EXPECT_TRUE(versions.insert(a.version).second)
            << "version " << a.version << " accepted twice";
        if (a.version > last->version) last = &a;
    }
    // Registration made version 1; each accepted push added exactly one. The registration's
    // token, issued by the first process, is honoured by the last one.
    auto c = servers.back()->client();
    auto final_pull = c->Get("/api/vault", bearer(token0));
    ASSERT_TRUE(final_pull);
    auto final_json = json::parse(final_pull->body);
    EXPECT_EQ(final_json["version"].get<long long>(), 1 + static_cast<long long>(accepted.size()));
    EXPECT_EQ(final_json["vault"], json::parse(last->vault));
    std::cout << "[          ] " << accepted.size() << " pushes accepted, " << conflicts.load()
              << " conflicts\n";
}

TEST(Concurrency, SixteenClientsOnSqliteLoseNoAcceptedPush) {
    TempDir dir;
    ServerProcess s({"--db", "sqlite:" + dir.file("f.db")}, dir.file("s.log"));
    run_clients({&s});
}

TEST(Concurrency, SixteenClientsOnTwoProcessesSharingPostgres) {
    auto url = postgres_url();
    if (!url) GTEST_SKIP() << "FERROLITH_TEST_PG not set";
    TempDir dir;
    std::string key = dir.file("shared.key");
    ServerProcess a({"--db", *url, "--key-file", key}, dir.file("a.log"));
    ServerProcess b({"--db", *url, "--key-file", key}, dir.file("b.log"));
    run_clients({&a, &b});
}

// Pushes stream in while the server is stopped by `signal`: every acknowledged push is
// there after a restart, and at most the one in flight went further. Returns the exit status.
int stop_during_pushes(int signal) {
    TempDir dir;
    std::vector<std::string> args{"--db", "sqlite:" + dir.file("f.db"), "--key-file",
                                  dir.file("k")};
    const std::string name = unique_name("crash");
    std::map<long long, std::string> sent;  // version it would become -> document
    long long acknowledged = 0;
    int status = -1;
    {
        ServerProcess s(args, dir.file("s1.log"));
        auto c = s.client();
        std::string token = register_account(*c, name, proof(name), vault_text(name));
        acknowledged = 1;
        sent[1] = vault_text(name);
        std::atomic<bool> stop{false};
        std::thread pusher([&] {
            auto pc = s.client();
            pc->set_read_timeout(5);
            for (int k = 1; !stop; ++k) {
                std::string doc = vault_text(name, k, "k" + std::to_string(k), 64);
                sent[acknowledged + 1] = doc;
                auto r = pc->Put("/api/vault", bearer(token), push_body(doc, acknowledged),
                                 "application/json");
                if (!r || r->status != 200) break;  // the server is gone
                acknowledged = json::parse(r->body)["version"];
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        status = s.stop(signal);
        stop = true;
        pusher.join();
    }
    EXPECT_GT(acknowledged, 3) << "too few pushes before the stop to mean anything";
    ServerProcess again(args, dir.file("s2.log"));
    auto c = again.client();
    auto r = c->Get("/api/vault", bearer(login(*c, name, proof(name))));
    if (!r) {
        ADD_FAILURE() << "no answer after the restart";
        return status;
    }
    auto got = json::parse(r->body);
    long long version = got["version"];
    // The last acknowledged push is there; at most the one in flight at the kill went further.
    EXPECT_TRUE(version == acknowledged || version == acknowledged + 1)
        << version << " vs " << acknowledged;
    EXPECT_EQ(got["vault"], json::parse(sent[version]));
    std::cout << "[          ] " << acknowledged - 1 << " pushes acknowledged before the stop\n";
    return status;
}

TEST(Crash, EveryAcknowledgedPushSurvivesSigkill) {
    stop_during_pushes(SIGKILL);
}

TEST(Crash, SigtermDuringPushesStopsCleanlyAndKeepsEveryAcknowledgedPush) {
    EXPECT_EQ(stop_during_pushes(SIGTERM), 0);
}

}  // namespace
}  // namespace ferrolith
