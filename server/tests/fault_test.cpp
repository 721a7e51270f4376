// The real server on SQLite when the database file misbehaves: another process holds the
// write lock, and the disk fills up. Each case checks the answer, that nothing acknowledged
// is lost, and that the server goes on serving.
#include "support/fixtures.h"
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ferrolith {
namespace {

using nlohmann::json;
using namespace ferrolith::testing;
using Clock = std::chrono::steady_clock;

// Another process's connection to the server's database that takes the write lock.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        sqlite3_busy_timeout(db_, 5000);
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("lock: ") + sqlite3_errmsg(db_));
    }
    ~WriteLock() {
        release();
        sqlite3_close(db_);
    }
    void release() {
        if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        held_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = true;
};

class Faults : public ::testing::Test {
protected:
    void start(long long file_size_limit = 0) {
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--db", "sqlite:" + db(), "--key-file", dir_.file("k")},
            dir_.file("server.log"), std::vector<std::string>{}, false, file_size_limit);
        c_ = server_->client();
    }
    std::string db() const { return dir_.file("f.db"); }

    // Registers an account and returns its token.
    std::string enrol(const std::string& vault) {
        return register_account(*c_, name_, proof(name_), vault);
    }
    httplib::Result push(const std::string& token, const std::string& vault, long long base) {
        return server_->client()->Put("/api/vault", bearer(token), push_body(vault, base),
                                      "application/json");
    }
    // Asserts that a pull answers with exactly `vault` at `version`.
    void expect_pulled(const std::string& token, const std::string& vault, long long version) {
        auto r = c_->Get("/api/vault", bearer(token));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        auto got = json::parse(r->body);
        EXPECT_EQ(got["version"].get<long long>(), version);
        EXPECT_EQ(got["vault"], json::parse(vault));
    }
    void expect_healthy() {
        auto h = c_->Get("/healthz");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->status, 200);
    }

    TempDir dir_;
    std::string name_ = unique_name("fault");
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> c_;
};

TEST_F(Faults, APushWaitsWhileAnotherProcessHoldsTheWriteLockAndLandsAfter) {
    start();
    std::string v1 = vault_text(name_, 2, "one"), v2 = vault_text(name_, 3, "two");
    std::string token = enrol(v1);

    auto lock = std::make_unique<WriteLock>(db());
    auto pushed = std::async(std::launch::async, [&] {
        auto r = push(token, v2, 1);
        return std::make_pair(std::move(r), Clock::now());
    });
    // Reads go on while the write lock is held elsewhere, and see the old vault.
    expect_pulled(token, v1, 1);
    // Give the push time to reach the database before the lock goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto released = Clock::now();
    lock->release();

    auto [r, answered] = pushed.get();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["version"].get<long long>(), 2);
    EXPECT_GE(answered, released) << "the push was acknowledged while another held the lock";
    expect_pulled(token, v2, 2);
    expect_healthy();
}

TEST_F(Faults, APushBlockedPastTheBusyWaitIs503AndLosesNothing) {
    start();
    std::string v1 = vault_text(name_, 2, "one"), v2 = vault_text(name_, 3, "two");
    std::string token = enrol(v1);

    // The lock outlasts the server's busy wait (15 s): the push gives up with a clear error.
    WriteLock lock(db());
    auto r = push(token, v2, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_FALSE(json::parse(r->body).value("error", "").empty()) << r->body;
    EXPECT_EQ(r->body.find(db()), std::string::npos) << "the answer names the file";
    expect_pulled(token, v1, 1);
    expect_healthy();

    // Once the lock is gone, the same push from the same base succeeds.
    lock.release();
    auto retry = push(token, v2, 1);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->status, 200) << retry->body;
    expect_pulled(token, v2, 2);
}

TEST_F(Faults, APushThatDoesNotFitOnTheDiskIsRefusedAndThePreviousVaultStays) {
    // Every file the server writes is capped at 3 MiB: the database, its journal, its log.
    start(3 << 20);
    std::string v1 = vault_text(name_, 4, "one", 2000), v2 = vault_text(name_, 4, "two", 2000);
    std::string token = enrol(v1);
    auto small = push(token, v2, 1);
    ASSERT_TRUE(small);
    ASSERT_EQ(small->status, 200) << small->body;

    // About 5 MB: well within the body limit, but past what the disk holds.
    std::string big = vault_text(name_, 1000, "big", 5000);
    auto r = push(token, big, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 507) << r->body;
    EXPECT_NE(json::parse(r->body).value("error", "").find("out of storage space"),
              std::string::npos)
        << r->body;
    expect_pulled(token, v2, 2);
    expect_healthy();

    // Smaller writes still fit and are kept.
    std::string v3 = vault_text(name_, 5, "three", 2000);
    auto after = push(token, v3, 2);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200) << after->body;

    // What was acknowledged is on the disk: a fresh process without the cap reads it back.
    EXPECT_EQ(server_->stop(), 0);
    start();
    std::string fresh = login(*c_, name_, proof(name_));
    expect_pulled(fresh, v3, 3);
}

}  // namespace
}  // namespace ferrolith
