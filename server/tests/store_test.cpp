// The same storage suite on SQLite and on PostgreSQL (FERROLITH_TEST_PG).
#include "app/open_store.h"
#include "support/fixtures.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace ferrolith {
namespace {

using testing::unique_name;
using testing::vault_text;

// Each test runs once per backend. SQLite gets a new file for each test, while PostgreSQL tests
// share the database behind FERROLITH_TEST_PG, so accounts need names from unique_name to stay
// clear of rows left by other tests.
class StoreSuite : public ::testing::TestWithParam<const char*> {
protected:
    // A skip raised here also keeps the test body from running, so no test uses store_ while it is
    // null.
    void SetUp() override {
        if (std::string(GetParam()) == "postgres") {
            auto url = testing::postgres_url();
            if (!url) GTEST_SKIP() << "FERROLITH_TEST_PG not set";
            store_ = open_store(*url, 8);
        } else {
            // file() only joins the path, so sub/dir does not exist yet and open_store has to make
            // it.
            store_ = open_store("sqlite:" + dir_.file("sub/dir/f.db"), 8);
        }
    }

    NewAccount account(const std::string& name, const std::string& vault) {
        return NewAccount{name, "00aa", "11bb", vault, R"({"alg":"argon2id","t":2})", 1000};
    }

    // Members are destroyed in reverse order, so store_ goes before dir_ removes the directory its
    // database lies in.
    testing::TempDir dir_;
    std::unique_ptr<Store> store_;
};

TEST_P(StoreSuite, CreatesAnAccountOnceAndKeepsTheFirst) {
    std::string name = unique_name("zoë+tag@exämple.com");
    std::string first = vault_text(name, 1, "first");
    auto id = store_->create_account(account(name, first));
    ASSERT_TRUE(id);
    // The second try differs in both vault and proof hash, so overwriting either would show below.
    NewAccount again = account(name, vault_text(name, 1, "second"));
    again.proof_hash = "ffff";
    EXPECT_FALSE(store_->create_account(again));

    auto found = store_->find_account(name);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, *id);
    EXPECT_EQ(found->proof_hash, "11bb");
    EXPECT_EQ(found->proof_generation, 0);
    EXPECT_EQ(store_->find_account(*id)->name, name);
    auto vault = store_->load_vault(*id);
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->vault, first);
    EXPECT_EQ(vault->version, 1);
    EXPECT_EQ(store_->find_kdf(name), R"({"alg":"argon2id","t":2})");
    // Names match whole: one character more or one less finds nothing. The name ends in hex
    // digits, so cutting its last byte leaves the UTF-8 letters intact.
    EXPECT_FALSE(store_->find_kdf(name + "x"));
    EXPECT_FALSE(store_->find_account(name.substr(0, name.size() - 1)));
}

// The caller names the version it read, and the write happens only if that is still the stored
// one. Here base 1 gives version 2, after which bases 1 and 7 are both refused.
TEST_P(StoreSuite, PushIsACompareAndSetOnTheVersion) {
    std::string name = unique_name("cas");
    auto id = *store_->create_account(account(name, vault_text(name, 1, "v1")));
    std::string v2 = vault_text(name, 2, "v2");
    auto ok = store_->push_vault(id, 1, v2, R"({"k":2})", 5000);
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(ok.current.version, 2);
    EXPECT_EQ(ok.current.updated_at, 5000);

    auto stale = store_->push_vault(id, 1, vault_text(name, 3, "lost"), R"({"k":3})", 6000);
    // A refused push still returns the stored vault and version, so the caller can merge without
    // loading again.
    EXPECT_FALSE(stale.accepted);
    EXPECT_EQ(stale.current.version, 2);
    EXPECT_EQ(stale.current.vault, v2);
    EXPECT_EQ(store_->load_vault(id)->vault, v2);
    // The kdf moves with the vault: the accepted push set k to 2, and the refused one must not
    // leave its 3 behind.
    EXPECT_EQ(store_->find_kdf(name), R"({"k":2})");
    EXPECT_FALSE(
        store_->push_vault(id, 7, v2, "{}", 7000).accepted);  // a future version is stale too
}

// change_proof checks both the vault version and the proof generation, and its result tells which
// one failed. The first call has the right generation 0 but base version 7 instead of 1, the
// second has both right, and the third has the current version 2 but the old generation 0.
TEST_P(StoreSuite, ProofChangeStoresProofAndVaultTogetherOrNeither) {
    std::string name = unique_name("proof");
    auto id = *store_->create_account(account(name, vault_text(name, 1, "v1")));
    std::string rekeyed = vault_text(name, 2, "rekeyed");

    // a stale base version: neither the proof nor the vault moves
    auto stale = store_->change_proof(id, 0, 7, "5a1t", "4a54", rekeyed, R"({"k":"new"})", 5000);
    EXPECT_EQ(stale.result, ProofChange::Conflict);
    EXPECT_EQ(stale.current.version, 1);
    EXPECT_EQ(store_->find_account(id)->proof_generation, 0);
    EXPECT_EQ(store_->find_account(id)->proof_hash, "11bb");

    auto done = store_->change_proof(id, 0, 1, "5a1t", "4a54", rekeyed, R"({"k":"new"})", 5000);
    EXPECT_EQ(done.result, ProofChange::Changed);
    EXPECT_EQ(done.current.version, 2);
    auto a = store_->find_account(id);
    EXPECT_EQ(a->proof_generation, 1);
    EXPECT_EQ(a->proof_salt, "5a1t");
    EXPECT_EQ(a->proof_hash, "4a54");
    EXPECT_EQ(store_->load_vault(id)->vault, rekeyed);
    EXPECT_EQ(store_->find_kdf(name), R"({"k":"new"})");  // the lookup and the proof agree

    // a change made against the generation read before the first one: nothing stored
    auto raced =
        store_->change_proof(id, 0, 2, "dead", "beef", vault_text(name, 1, "lost"), "{}", 6000);
    EXPECT_EQ(raced.result, ProofChange::Superseded);
    EXPECT_EQ(store_->find_account(id)->proof_hash, "4a54");
    EXPECT_EQ(store_->load_vault(id)->vault, rekeyed);
}

// Four pushers try 20 times each, without retrying, while one thread changes the proof. The
// account starts at version 1, so a write lost between the two paths would break the sum of 1 plus
// the accepted writes.
TEST_P(StoreSuite, ProofChangeRacingPushesNeverLosesAnAcceptedWrite) {
    std::string name = unique_name("proofrace");
    auto id = *store_->create_account(account(name, vault_text(name)));
    constexpr int kPushers = 4, kRounds = 20;
    std::atomic<int> accepted{0};
    std::atomic<bool> changed{false};
    std::vector<std::thread> threads;
    std::mutex m;
    std::set<int64_t> versions;
    for (int t = 0; t < kPushers; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                auto current = store_->load_vault(id);
                auto out = store_->push_vault(
                    id, current->version, vault_text(name, 1, "p" + std::to_string(t)), "{}", r);
                if (!out.accepted) continue;
                ++accepted;
                std::lock_guard lock(m);
                // insert reports false for a version already in the set, so two accepted writes
                // claiming the same version fail here.
                EXPECT_TRUE(versions.insert(out.current.version).second);
            }
        });
    }
    // The change retries on conflicts, as a client does, until it lands once.
    threads.emplace_back([&] {
        // The loop can end because the pushers make at most 80 writes; after those, nothing moves
        // the version between the load and the change.
        while (!changed) {
            auto current = store_->load_vault(id);
            auto out = store_->change_proof(id, 0, current->version, "5a1t", "4a54",
                                            vault_text(name, 1, "rekeyed"), R"({"k":"new"})", 1);
            // Only this thread changes the proof, so generation 0 stays right until it succeeds.
            // Inside a lambda, a failed ASSERT leaves this thread's function, not the test.
            ASSERT_NE(out.result, ProofChange::Superseded);
            if (out.result != ProofChange::Changed) continue;
            changed = true;
            ++accepted;
            std::lock_guard lock(m);
            EXPECT_TRUE(versions.insert(out.current.version).second);
        }
    });
    for (auto& th : threads) th.join();
    // every accepted write took its own version, and the proof moved exactly once
    EXPECT_EQ(store_->load_vault(id)->version, 1 + accepted.load());
    EXPECT_EQ(static_cast<int>(versions.size()), accepted.load());
    EXPECT_EQ(store_->find_account(id)->proof_generation, 1);
    EXPECT_EQ(store_->find_account(id)->proof_hash, "4a54");
}

// Devices each add records of their own at once, retrying on conflicts as a client does: each
// accepted push takes its own version, no accepted record is lost, and the changes since any
// version hold exactly the records pushed after it.
TEST_P(StoreSuite, ConcurrentPushesOfChangesLoseNoAcceptedRecord) {
    std::string name = unique_name("changes-race");
    auto id = *store_->create_account(account(name, vault_text(name, 2, "base")));
    constexpr int kThreads = 6, kRecords = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRecords; ++r) {
                // Thread 1 in round 2 gets the tag t1x2y, which vault_text extends to t1x2y0 and
                // pads to 22 characters, so no two pushes share an id.
                std::string tag = "t" + std::to_string(t) + "x" + std::to_string(r) + "y";
                for (;;) {
                    int64_t version = store_->load_changes(id, 1)->version;
                    // The push carries just one new record. Records missing from it, the two base
                    // ones included, must stay stored.
                    if (store_->push_changes(id, version, vault_text(name, 1, tag), "{}", r)
                            .accepted)
                        break;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // Version 0 lies before the first one, so this returns all records: 2 from creation plus 60
    // pushed, at version 61.
    auto all = store_->load_changes(id, 0);
    EXPECT_EQ(all->version, 1 + kThreads * kRecords);
    EXPECT_EQ(all->records.size(), 2u + kThreads * kRecords);
    std::set<std::string> ids;
    // A record's text opens with {"id":" which is 7 characters, and the id is the next 22.
    for (const auto& r : all->records) ids.insert(r.substr(7, 22));
    EXPECT_EQ(ids.size(), all->records.size());
    // The whole document holds the same records, new ones after the first two, and the changes
    // since a version in the middle hold exactly those pushed after it.
    std::string whole = store_->load_vault(id)->vault;
    for (const auto& r : all->records) EXPECT_NE(whole.find(r), std::string::npos);
    // Each accepted push adds one version and one record, so versions 2 to 11 cover the first 10
    // pushes and 50 records remain.
    EXPECT_EQ(store_->load_changes(id, 1 + kRecords)->records.size(),
              std::size_t(kThreads * kRecords - kRecords));
}

// Eight threads try 15 times each and drop a refused push, so the number that lands varies between
// runs. The checks therefore compare with the counter, not with a fixed total.
TEST_P(StoreSuite, ConcurrentPushesAcceptExactlyOnePerVersion) {
    std::string name = unique_name("race");
    auto id = *store_->create_account(account(name, vault_text(name)));
    constexpr int kThreads = 8, kRounds = 15;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    std::mutex m;
    std::set<int64_t> versions;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                auto current = store_->load_vault(id);
                auto out = store_->push_vault(
                    id, current->version, vault_text(name, 1, "t" + std::to_string(t)), "{}", r);
                if (out.accepted) {
                    ++accepted;
                    std::lock_guard lock(m);
                    EXPECT_EQ(out.current.version, current->version + 1);
                    EXPECT_TRUE(versions.insert(out.current.version).second);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // With no push accepted, the version check below would still pass, so at least one must land.
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(store_->load_vault(id)->version, 1 + accepted.load());
}

// The five losers must get an empty result: an exception leaving a thread function would end the
// whole test process.
TEST_P(StoreSuite, ConcurrentRegistrationsOfOneNameCreateOneAccount) {
    std::string name = unique_name("twice");
    std::atomic<int> created{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            if (store_->create_account(account(name, vault_text(name)))) ++created;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(created.load(), 1);
}

TEST_P(StoreSuite, ReopeningRunsNoMigrationTwiceAndKeepsData) {
    std::string name = unique_name("reopen");
    auto id = *store_->create_account(account(name, vault_text(name)));
    // This must name the same database as SetUp does, or the second store would not hold the
    // account. The first store is still open meanwhile.
    std::string where = std::string(GetParam()) == "postgres"
                            ? *testing::postgres_url()
                            : "sqlite:" + dir_.file("sub/dir/f.db");
    auto again = open_store(where, 2);
    EXPECT_EQ(again->load_vault(id)->version, 1);
}

// Test names end in the backend's name instead of an index such as /0.
INSTANTIATE_TEST_SUITE_P(Backends, StoreSuite, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

TEST(OpenStore, ExplainsWhatCannotBeOpened) {
    testing::TempDir dir;
    std::string file = dir.file("plain");
    { std::ofstream(file) << "x"; }
    EXPECT_THROW(open_store("sqlite:" + file + "/under/a/file.db", 1), StoreError);
    EXPECT_THROW(open_store("mysql://x", 1), StoreError);
    try {
        // Nothing is expected to listen on port 1, and connect_timeout bounds the wait if the
        // attempt hangs. FAIL is reached only if open_store returns.
        open_store("postgresql://nobody@127.0.0.1:1/none?connect_timeout=2", 1);
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot connect to PostgreSQL"), std::string::npos);
    }
    // A file that is not a database is refused, not overwritten.
    { std::ofstream(dir.file("junk.db")) << std::string(4096, 'j'); }
    // The file needs content because SQLite takes an empty one for a new database. sqlite3_open
    // can succeed on junk, so the error may come only with the first statement that reads the
    // file.
    EXPECT_THROW(open_store("sqlite:" + dir.file("junk.db"), 1), StoreError);
}

}  // namespace
}  // namespace ferrolith
