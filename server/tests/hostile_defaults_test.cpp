// What a stranger can do to a server started by hand with nothing but a database setting:
// the default body limits and budget, the default registration limit, whatever umask the
// shell had. Memory is measured as the growth of the process's peak over its idle size.
#include "support/fixtures.h"
#include "support/raw_client.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace ferrolith {
namespace {

using nlohmann::json;
using namespace ferrolith::testing;

constexpr std::size_t kMiB = 1024 * 1024;

long status_kib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::string kdf_of(int port, const std::string& name) {
    RawAnswer a = raw_request(port, "GET", "/api/kdf?account=" + encode_component(name));
    EXPECT_EQ(a.status, 200) << name;
    return a.body;
}

class HostileDefaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // A data folder and key file left open to others, and a loose umask.
        std::string data = dir_->file("data");
        ::mkdir(data.c_str(), 0755);
        std::ofstream(data + "/token.key") << std::string(64, 'a') << "\n";
        ::chmod((data + "/token.key").c_str(), 0644);
        mode_t old = ::umask(022);
        // The test harness lifts the registration limit unless told: give it its default.
        server_ = new ServerProcess(
            {"--db", "sqlite:" + data + "/ferrolith.db", "--registration-limit", "10"},
            dir_->file("server.log"));
        ::umask(old);
        keeper_ = unique_name("keeper");
        keeper_vault_ = vault_text(keeper_, 3, "keep");
        RawAnswer reg =
            raw_request(port(), "POST", "/api/register",
                        register_body(keeper_, proof(keeper_), keeper_vault_), "", "127.0.0.60");
        ASSERT_EQ(reg.status, 201) << reg.body;
        keeper_token_ = json::parse(reg.body)["token"];
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }

    static int port() { return server_->port(); }
    static pid_t pid() { return server_->pid(); }

    static TempDir* dir_;
    static ServerProcess* server_;
    static std::string keeper_, keeper_vault_, keeper_token_;
};

TempDir* HostileDefaults::dir_ = nullptr;
ServerProcess* HostileDefaults::server_ = nullptr;
std::string HostileDefaults::keeper_, HostileDefaults::keeper_vault_,
    HostileDefaults::keeper_token_;

TEST_F(HostileDefaults, SixParallel16MiBLoginBodiesAreRefusedFromTheirHeads) {
    long idle = status_kib(pid(), "VmRSS");
    std::string objects;
    for (int i = 0; i < 16 * 1024; ++i) objects += "{},";
    std::vector<int> statuses(6);
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] {
            RawConnection c(port(), "127.0.1." + std::to_string(i + 1));
            bool chunked = i % 2;
            std::string head =
                "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                "application/json\r\n" +
                (chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                         : "Content-Length: " + std::to_string(16 * kMiB) + "\r\n\r\n[");
            std::string filler = chunked ? "c000\r\n" + objects + "\r\n" : objects;
            statuses[i] = c.send_until_answered(head, filler, 16 * kMiB).status;
        });
    }
    for (auto& t : clients) t.join();
    for (int s : statuses) EXPECT_EQ(s, 413);
    long growth = status_kib(pid(), "VmHWM") - idle;
    RecordProperty("peak_growth_kib", std::to_string(growth));
    EXPECT_LT(growth, 64 * 1024) << "idle " << idle << " KiB";
}

TEST_F(HostileDefaults, TheKdfLookupNamesNoAccount) {
    const std::regex stand_in(
        R"(\{"kdf":\{"alg":"argon2id","t":2,"m":32768,"p":1,"salt":"[A-Za-z0-9_-]{22}"\}\})");
    std::string a = unique_name("nobody"), b = unique_name("nobody");
    std::string first = kdf_of(port(), a);
    EXPECT_TRUE(std::regex_match(first, stand_in)) << first;
    EXPECT_EQ(kdf_of(port(), a), first);  // stable per name
    EXPECT_NE(kdf_of(port(), b), first);  // and its own for each name
    // A real account's answer is its stored kdf, in the same form as a made-up one.
    EXPECT_TRUE(answers_fixture_kdf(kdf_of(port(), keeper_)));
    EXPECT_TRUE(std::regex_match(kdf_of(port(), keeper_), stand_in));
    // Another process on the same database makes up the same settings: the secret behind
    // them is stored with the data.
    ServerProcess second({"--db", "sqlite:" + dir_->file("data/ferrolith.db")},
                         dir_->file("second.log"));
    EXPECT_EQ(kdf_of(second.port(), a), first);
    // Names that break the rules are refused, not answered.
    EXPECT_EQ(raw_request(port(), "GET", "/api/kdf?account=%01x").status, 400);
    EXPECT_EQ(raw_request(port(), "GET", "/api/kdf?account=%FF").status, 400);
}

TEST_F(HostileDefaults, ATakenNameIs409AndUsesUpTheRegistrationLimit) {
    std::string address = "127.0.0.61";
    int conflicts = 0;
    for (int i = 0; i < 10; ++i) {
        RawAnswer a =
            raw_request(port(), "POST", "/api/register",
                        register_body(keeper_, proof(keeper_), vault_text(keeper_)), "", address);
        if (a.status == 409) ++conflicts;
    }
    EXPECT_EQ(conflicts, 10);
    std::string fresh = unique_name("fresh");
    RawAnswer refused =
        raw_request(port(), "POST", "/api/register",
                    register_body(fresh, proof(fresh), vault_text(fresh)), "", address);
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.head.find("Retry-After: "), std::string::npos);
}

TEST_F(HostileDefaults, SixtyFourParallel1MiBPushesHoldLessThanThriceTheirBytes) {
    // 64 accounts, ten per address (the default limit).
    std::vector<std::string> names, tokens;
    for (int i = 0; i < 64; ++i) {
        std::string name = unique_name("push" + std::to_string(i));
        RawAnswer reg = raw_request(port(), "POST", "/api/register",
                                    register_body(name, proof(name), vault_text(name)), "",
                                    "127.0.2." + std::to_string(i / 10 + 1));
        ASSERT_EQ(reg.status, 201) << reg.body;
        names.push_back(name);
        tokens.push_back(json::parse(reg.body)["token"]);
    }
    std::vector<std::string> bodies;
    for (const auto& name : names)
        bodies.push_back(push_body(vault_text(name, 16, "big", 65536), 1));
    ASSERT_GT(bodies[0].size(), kMiB);
    long idle = status_kib(pid(), "VmRSS");
    std::vector<int> statuses(64);
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&, i] {
            statuses[i] = raw_request(port(), "PUT", "/api/vault", bodies[i],
                                      "Authorization: Bearer " + tokens[i] + "\r\n")
                              .status;
        });
    }
    for (auto& t : clients) t.join();
    for (int s : statuses) EXPECT_EQ(s, 200);
    long growth = status_kib(pid(), "VmHWM") - idle;
    long in_flight_kib = long(bodies.size() * bodies[0].size() / 1024);
    RecordProperty("peak_growth_kib", std::to_string(growth));
    EXPECT_LT(growth, 3 * in_flight_kib) << "idle " << idle << " KiB";
}

TEST_F(HostileDefaults, DataFilesArePrivateWhateverTheUmask) {
    EXPECT_EQ(mode_of(dir_->file("data")), 0700u);
    for (const char* f : {"ferrolith.db", "ferrolith.db-wal", "ferrolith.db-shm", "token.key"})
        EXPECT_EQ(mode_of(dir_->file("data/") + f), 0600u) << f;
    std::string log = server_->log();
    EXPECT_NE(log.find("others could read"), std::string::npos) << log;
}

TEST_F(HostileDefaults, NothingStoredChanged) {
    RawAnswer pulled = raw_request(port(), "GET", "/api/vault", "",
                                   "Authorization: Bearer " + keeper_token_ + "\r\n");
    ASSERT_EQ(pulled.status, 200);
    EXPECT_EQ(pulled.body, "{\"vault\":" + keeper_vault_ + ",\"version\":1}");
}

TEST_F(HostileDefaults, HeadsOf16MiBBodiesCostNothingAndStarveNoOne) {
    auto registered = [&](const std::string& name, const std::string& address) {
        RawAnswer reg =
            raw_request(port(), "POST", "/api/register",
                        register_body(name, proof(name), vault_text(name)), "", address);
        EXPECT_EQ(reg.status, 201) << reg.body;
        return reg.status == 201 ? json::parse(reg.body)["token"].get<std::string>() : "";
    };
    std::string honest = unique_name("honest"), attacker = unique_name("attacker");
    std::string honest_token = registered(honest, "127.0.4.6");
    std::string attacker_token = registered(attacker, "127.0.4.1");
    // 128 connections from five addresses, each sending only the head of a 16 MiB body: a
    // registration, a push with a forged token, a push with the attacker's own token.
    const std::string kinds[] = {
        "POST /api/register HTTP/1.1\r\n",
        "PUT /api/vault HTTP/1.1\r\nAuthorization: Bearer " + attacker_token.substr(0, 20) +
            "forged\r\n",
        "PUT /api/vault HTTP/1.1\r\nAuthorization: Bearer " + attacker_token + "\r\n",
    };
    long idle = status_kib(pid(), "VmRSS");
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 128; ++i) {
        held.push_back(
            std::make_unique<RawConnection>(port(), "127.0.4." + std::to_string(i % 5 + 1)));
        ASSERT_TRUE(held.back()->send(kinds[i % 3] +
                                      "Host: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                      "Content-Length: " +
                                      std::to_string(16 * kMiB) + "\r\n\r\n"))
            << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every head has been read
    // 2 GiB announced, nothing sent: nothing held (resident now, while they are held).
    long growth = status_kib(pid(), "VmRSS") - idle;
    RecordProperty("resident_growth_kib", std::to_string(growth));
    EXPECT_LT(growth, 32 * 1024) << "idle " << idle << " KiB";

    auto started = std::chrono::steady_clock::now();
    RawAnswer login = raw_request(port(), "POST", "/api/login", login_body(keeper_, proof(keeper_)),
                                  "", "127.0.4.7");
    RawAnswer lookup = raw_request(port(), "GET", "/api/kdf?account=" + encode_component(keeper_),
                                   "", "", "127.0.4.7");
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(lookup.status, 200) << lookup.body;
    EXPECT_LT(took, std::chrono::seconds(1));

    std::string big = push_body(vault_text(honest, 240, "big", 65536), 1);
    ASSERT_GT(big.size(), 15 * kMiB);
    ASSERT_LE(big.size(), 16 * kMiB);
    RawAnswer pushed = raw_request(port(), "PUT", "/api/vault", big,
                                   "Authorization: Bearer " + honest_token + "\r\n", "127.0.4.6");
    EXPECT_EQ(pushed.status, 200) << pushed.body;
}

TEST(BodyBudget, StrangersWaitForTheirShareThen503WhileAccountHoldersPush) {
    TempDir dir;
    // A 1 MiB body limit and a 2 MiB budget: new registrations share 1 MiB of it.
    ServerProcess server({"--db", "sqlite:" + dir.file("ferrolith.db"), "--body-limit",
                          std::to_string(kMiB), "--body-budget", std::to_string(2 * kMiB)},
                         dir.file("server.log"));
    std::string holder = unique_name("holder");
    RawAnswer reg =
        raw_request(server.port(), "POST", "/api/register",
                    register_body(holder, proof(holder), vault_text(holder)), "", "127.0.3.3");
    ASSERT_EQ(reg.status, 201) << reg.body;
    std::string token = json::parse(reg.body)["token"];
    // A registration body sent all but its last byte holds the strangers' whole share.
    auto filling = std::make_unique<RawConnection>(server.port(), "127.0.3.1");
    ASSERT_TRUE(filling->send(
        "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/json\r\nContent-Length: " +
        std::to_string(kMiB) + "\r\n\r\n{\"account\":\"" + std::string(kMiB - 13, 'a')));
    // The server reads those bytes in its own time: a small registration is sent every little
    // while until one meets the spent share.
    RawAnswer busy;
    for (int i = 0; i < 100 && busy.status != 503; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string early = unique_name("early");
        busy = raw_request(server.port(), "POST", "/api/register",
                           register_body(early, proof(early), vault_text(early)), "",
                           "127.0.3." + std::to_string(10 + i));
    }
    EXPECT_EQ(busy.status, 503);
    EXPECT_NE(busy.head.find("Retry-After: 1"), std::string::npos) << busy.head;
    // An account holder's push of most of a MiB still finds room.
    std::string push = push_body(vault_text(holder, 14, "p", 65536), 1);
    ASSERT_GT(push.size(), 800 * 1024);
    EXPECT_EQ(raw_request(server.port(), "PUT", "/api/vault", push,
                          "Authorization: Bearer " + token + "\r\n", "127.0.3.4")
                  .status,
              200);
    // Once the filling body goes, the share is free again.
    filling.reset();
    std::string name = unique_name("late");
    std::string body = register_body(name, proof(name), vault_text(name));
    RawAnswer later;
    for (int i = 0; i < 50 && later.status != 201; ++i) {
        later = raw_request(server.port(), "POST", "/api/register", body, "", "127.0.3.5");
        if (later.status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(later.status, 201) << later.body;
}

}  // namespace
}  // namespace ferrolith
