// The routes that carry only what changed, against the real binary on SQLite and on PostgreSQL
// (FERROLITH_TEST_PG), beside the whole-document routes that older devices keep using.
#include "support/fixtures.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace ferrolith {
namespace {

using nlohmann::json;
using namespace ferrolith::testing;

// One record as vault_text writes it, with its own text of stand-in ciphertext.
std::string record_text(const std::string& id, const std::string& ct, long long updated_at,
                        bool deleted = false) {
    return R"({"id":")" + id + R"(","type":"login","cipher":{"iv":"aXZpdml2aXZpdml2","ct":")" + ct +
           R"(","v":1},"updatedAt":)" + std::to_string(updated_at) +
           (deleted ? R"(,"deleted":true})" : "}");
}

std::string header_of(const std::string& vault) {
    auto start = vault.find("{\"version\"");
    auto end = vault.find(",\"records\":[");
    return vault.substr(start, end - start);
}

// A document of the header and the given records, compact, the way a device writes one.
std::string document(const std::string& header, const std::vector<std::string>& records) {
    std::string out = "{\"header\":" + header + ",\"records\":[";
    for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
    return out + "],\"folders\":[]}";
}

std::string changes_body(const std::string& changes, long long base) {
    return "{\"baseVersion\":" + std::to_string(base) + ",\"vault\":" + changes + "}";
}

class DeltaRoutes : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string db = "sqlite:" + dir_.file("data/ferrolith.db");
        std::vector<std::string> args;
        if (std::string(GetParam()) == "postgres") {
            auto url = postgres_url();
            if (!url) GTEST_SKIP() << "FERROLITH_TEST_PG not set";
            db = *url;
            args = {"--key-file", dir_.file("token.key")};
        }
        args.insert(args.begin(), {"--db", db});
        args_ = args;
        server_ = std::make_unique<ServerProcess>(args, dir_.file("server.log"));
        c_ = server_->client();
        name_ = unique_name("delta@example.com");
        proof_ = proof(name_);
        original_ = vault_text(name_, 3, "d");
        header_ = header_of(original_);
        for (int i = 0; i < 3; ++i)
            records_.push_back(record_text("d" + std::to_string(i) + std::string(20, 'A'),
                                           std::string(24, 'Q'), 1700000000000LL + i));
        ASSERT_EQ(document(header_, records_), original_);
        token_ = register_account(*c_, name_, proof_, original_);
    }

    httplib::Result changes_since(long long since, const std::string& token = "") {
        return c_->Get("/api/vault/changes?since=" + std::to_string(since),
                       bearer(token.empty() ? token_ : token));
    }
    httplib::Result push_changes(const std::vector<std::string>& records, long long base,
                                 const std::string& header = "") {
        return c_->Post("/api/vault/changes", bearer(token_),
                        changes_body(document(header.empty() ? header_ : header, records), base),
                        "application/json");
    }
    std::string whole() {
        auto r = c_->Get("/api/vault", bearer(token_));
        EXPECT_TRUE(r && r->status == 200);
        return r ? r->body : "";
    }

    // A pull of what changed that waits up to `wait` seconds, on a connection of its own, from
    // another thread; gives the answer and how long it took.
    struct Waited {
        int status = 0;
        std::string body;
        std::chrono::milliseconds took{0};
    };
    std::future<Waited> pull_waiting(long long since, int wait, const ServerProcess& on) {
        return std::async(std::launch::async, [this, since, wait, &on] {
            auto c = on.client();
            c->set_read_timeout(std::chrono::seconds(wait + 10));
            auto start = std::chrono::steady_clock::now();
            auto r = c->Get("/api/vault/changes?since=" + std::to_string(since) +
                                "&wait=" + std::to_string(wait),
                            bearer(token_));
            Waited w;
            w.took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (r) {
                w.status = r->status;
                w.body = r->body;
            }
            return w;
        });
    }

    TempDir dir_;
    std::vector<std::string> args_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> c_;
    std::string name_, proof_, original_, header_, token_;
    std::vector<std::string> records_;
};

TEST_P(DeltaRoutes, NothingNewIsAFewBytesAndAnEditTravelsAlone) {
    auto idle = changes_since(1);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->status, 200);
    EXPECT_EQ(idle->body, R"({"version":1,"records":[],"removed":[]})");

    std::string edited =
        record_text("d1" + std::string(20, 'A'), std::string(24, 'E'), 1800000000000);
    auto pushed = push_changes({edited}, 1);
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->status, 200) << pushed->body;
    EXPECT_EQ(json::parse(pushed->body)["version"], 2);

    // The header did not change, so it is not sent; the edited record comes back as pushed.
    auto since1 = changes_since(1);
    ASSERT_TRUE(since1);
    EXPECT_EQ(since1->body, R"({"version":2,"records":[)" + edited + R"(],"removed":[]})");
    EXPECT_EQ(changes_since(2)->body, R"({"version":2,"records":[],"removed":[]})");

    // Older devices read the whole document, the record in its own place.
    EXPECT_EQ(whole(), "{\"vault\":" + document(header_, {records_[0], edited, records_[2]}) +
                           ",\"version\":2}");

    // A version the vault never had (a device ahead of a restored server): the whole vault.
    auto ahead = json::parse(changes_since(9)->body);
    EXPECT_EQ(ahead["full"], true);
    EXPECT_EQ(ahead["records"].size(), 3u);
    EXPECT_TRUE(ahead.contains("header"));
    EXPECT_TRUE(ahead.contains("folders"));
}

TEST_P(DeltaRoutes, AStalePushStoresNothingAndAnswersWhatChangedSince) {
    std::string mine =
        record_text("d0" + std::string(20, 'A'), std::string(24, 'M'), 1800000000000);
    ASSERT_EQ(push_changes({mine}, 1)->status, 200);
    std::string before = whole();

    // Another device still at version 1, adding a record.
    std::string theirs =
        record_text("new" + std::string(19, 'A'), std::string(24, 'T'), 1800000000001);
    auto stale = push_changes({theirs}, 1);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 409);
    EXPECT_EQ(stale->body, R"({"version":2,"records":[)" + mine + R"(],"removed":[]})");
    EXPECT_EQ(whole(), before);
    // A base ahead of the server is stale too.
    EXPECT_EQ(push_changes({theirs}, 7)->status, 409);

    // Merged and pushed again on version 2: the new record goes last.
    ASSERT_EQ(push_changes({theirs}, 2)->status, 200);
    EXPECT_EQ(whole(), "{\"vault\":" + document(header_, {mine, records_[1], records_[2], theirs}) +
                           ",\"version\":3}");
}

TEST_P(DeltaRoutes, DeletionsReachEveryDevice) {
    // A deletion as a device makes it: the record becomes a tombstone.
    std::string tombstone =
        record_text("d2" + std::string(20, 'A'), std::string(24, 'X'), 1800000000000, true);
    ASSERT_EQ(push_changes({tombstone}, 1)->status, 200);
    EXPECT_EQ(changes_since(1)->body,
              R"({"version":2,"records":[)" + tombstone + R"(],"removed":[]})");

    // An older device pushes a whole document that leaves a record out: the devices on the
    // new routes are told it is gone; a whole pull no longer holds it.
    std::string without = document(header_, {records_[0], tombstone});
    auto put = c_->Put("/api/vault", bearer(token_), push_body(without, 2), "application/json");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;
    EXPECT_EQ(changes_since(2)->body,
              R"({"version":3,"records":[],"removed":["d1)" + std::string(20, 'A') + R"("]})");
    EXPECT_EQ(whole(), "{\"vault\":" + without + ",\"version\":3}");
    // The whole vault from the start names no removed record.
    auto full = json::parse(changes_since(0)->body);
    EXPECT_EQ(full["full"], true);
    EXPECT_EQ(full["records"].size(), 2u);
    EXPECT_TRUE(full["removed"].empty());

    // Put back by a later whole push, it is new again for everyone.
    ASSERT_EQ(
        c_->Put("/api/vault", bearer(token_), push_body(original_, 3), "application/json")->status,
        200);
    auto back = json::parse(changes_since(3)->body);
    EXPECT_EQ(back["records"].size(), 2u);  // d1 returns and d2 is no longer a tombstone
    EXPECT_TRUE(back["removed"].empty());
}

TEST_P(DeltaRoutes, APasswordChangeSendsTheNewHeaderAndOnlyTheRecordsItChanged) {
    std::string new_header = header_;
    auto salt = new_header.find("c2FsdHNhbHRzYWx0c2FsdA");
    new_header.replace(salt, 22, "bmV3c2FsdG5ld3NhbHRuZQ");
    std::string rekeyed = document(new_header, records_);
    std::string new_proof = proof(name_ + "-new");
    json body = {{"authProof", proof_}, {"newAuthProof", new_proof}, {"baseVersion", 1}};
    std::string text = body.dump();
    text.insert(text.size() - 1, ",\"vault\":" + rekeyed);
    auto changed = c_->Post("/api/account/proof", bearer(token_), text, "application/json");
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->status, 200) << changed->body;

    // The old token stops working on the new routes as on the old.
    EXPECT_EQ(changes_since(1)->status, 401);
    token_ = json::parse(changed->body)["token"];
    EXPECT_EQ(changes_since(1)->body,
              R"({"version":2,"header":)" + new_header + R"(,"records":[],"removed":[]})");
    auto kdf = c_->Get("/api/kdf?account=" + encode_component(name_));
    EXPECT_NE(kdf->body.find("bmV3c2FsdG5ld3NhbHRuZQ"), std::string::npos);
}

TEST_P(DeltaRoutes, RefusesWhatTheWholeRoutesRefuse) {
    // Another account's header, a malformed record, a missing or negative since, no token.
    std::string other = header_of(vault_text(name_ + "x"));
    EXPECT_EQ(push_changes({records_[0]}, 1, other)->status, 400);
    auto bad_record = push_changes({R"({"id":"d0AAAAAAAAAAAAAAAAAAAA","type":"login"})"}, 1);
    EXPECT_EQ(bad_record->status, 400);
    EXPECT_NE(bad_record->body.find("vault.records[0].cipher is missing"), std::string::npos);
    EXPECT_EQ(c_->Get("/api/vault/changes", bearer(token_))->status, 400);
    EXPECT_EQ(c_->Get("/api/vault/changes?since=-1", bearer(token_))->status, 400);
    EXPECT_EQ(c_->Get("/api/vault/changes?since=1")->status, 401);
    EXPECT_EQ(whole(), "{\"vault\":" + original_ + ",\"version\":1}");
}

TEST_P(DeltaRoutes, AWholeDocumentInAnotherLayoutComesBackAsSent) {
    // Spacing and another member order: the whole routes return it byte for byte, and the
    // new routes still see its records.
    std::string spaced =
        "{ \"folders\": [], \"records\": [ " + records_[0] + " ], \"header\": " + header_ + " }";
    ASSERT_EQ(
        c_->Put("/api/vault", bearer(token_), push_body(spaced, 1), "application/json")->status,
        200);
    EXPECT_EQ(whole(), "{\"vault\":" + spaced + ",\"version\":2}");
    EXPECT_EQ(changes_since(1)->body, R"({"version":2,"records":[],"removed":["d1)" +
                                          std::string(20, 'A') + R"(","d2)" + std::string(20, 'A') +
                                          R"("]})");
    // After a push of changes the document is the assembly of its records.
    ASSERT_EQ(push_changes({records_[1]}, 2)->status, 200);
    EXPECT_EQ(whole(),
              "{\"vault\":" + document(header_, {records_[0], records_[1]}) + ",\"version\":3}");
}

TEST_P(DeltaRoutes, RecordsKeepEveryCharacterOfTheirText) {
    // Quotes, backslashes, escapes and letters beyond ASCII travel through the rows unchanged.
    std::string odd =
        R"({"id":"odd)" + std::string(19, 'A') +
        R"(","type":"we\\ird \"type\" \u00e9 é ✓","cipher":{"iv":"aXZpdml2aXZpdml2","ct":")" +
        std::string(24, 'Q') + R"(","v":1},"updatedAt":1800000000000})";
    auto pushed = push_changes({odd}, 1);
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->status, 200) << pushed->body;
    EXPECT_EQ(changes_since(1)->body, R"({"version":2,"records":[)" + odd + R"(],"removed":[]})");
    std::vector<std::string> all = records_;
    all.push_back(odd);
    EXPECT_EQ(whole(), "{\"vault\":" + document(header_, all) + ",\"version\":2}");
    // A whole push of the same document keeps it, and its version.
    ASSERT_EQ(c_->Put("/api/vault", bearer(token_), push_body(document(header_, all), 2),
                      "application/json")
                  ->status,
              200);
    EXPECT_EQ(changes_since(2)->body, R"({"version":3,"records":[],"removed":[]})");
}

TEST_P(DeltaRoutes, APullThatWaitsAnswersAsSoonAsAnotherDevicePushes) {
    using namespace std::chrono_literals;
    const std::string nothing_new = R"({"version":1,"records":[],"removed":[]})";
    // Nothing changes: it waits the time it asked for, then says nothing new.
    Waited idle = pull_waiting(1, 1, *server_).get();
    EXPECT_EQ(idle.status, 200);
    EXPECT_EQ(idle.body, nothing_new);
    EXPECT_GE(idle.took, 900ms);

    // Another device pushes while it waits: the change comes at once, as a pull would give it.
    auto waiting = pull_waiting(1, 20, *server_);
    std::this_thread::sleep_for(300ms);
    std::string edited =
        record_text("d1" + std::string(20, 'A'), std::string(24, 'E'), 1800000000000);
    ASSERT_EQ(push_changes({edited}, 1)->status, 200);
    Waited news = waiting.get();
    EXPECT_EQ(news.status, 200);
    EXPECT_EQ(news.body, R"({"version":2,"records":[)" + edited + R"(],"removed":[]})");
    EXPECT_GE(news.took, 250ms);
    EXPECT_LT(news.took, 3s);

    // A device behind the vault is not kept waiting; a whole-document push wakes a waiting pull
    // too; a wait that is not a number of seconds is refused.
    EXPECT_LT(pull_waiting(1, 20, *server_).get().took, 3s);
    auto second = pull_waiting(2, 20, *server_);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(
        c_->Put("/api/vault", bearer(token_), push_body(original_, 2), "application/json")->status,
        200);
    Waited whole_news = second.get();
    EXPECT_EQ(json::parse(whole_news.body)["version"], 3);
    EXPECT_LT(whole_news.took, 3s);
    EXPECT_EQ(c_->Get("/api/vault/changes?since=1&wait=soon", bearer(token_))->status, 400);
    // A token the server did not issue is refused at once.
    EXPECT_EQ(c_->Get("/api/vault/changes?since=1&wait=5", bearer("x" + token_))->status, 401);
}

// Several processes share a database only on PostgreSQL.
class SharedDeltaRoutes : public DeltaRoutes {};

TEST_P(SharedDeltaRoutes, AWaitingPullHearsOfAPushMadeThroughAnotherServerProcess) {
    using namespace std::chrono_literals;
    ServerProcess other(args_, dir_.file("other.log"));
    auto waiting = pull_waiting(1, 20, *server_);
    std::this_thread::sleep_for(300ms);
    auto c = other.client();
    std::string edited =
        record_text("d2" + std::string(20, 'A'), std::string(24, 'P'), 1800000000000);
    ASSERT_EQ(c->Post("/api/vault/changes", bearer(token_),
                      changes_body(document(header_, {edited}), 1), "application/json")
                  ->status,
              200);
    Waited news = waiting.get();
    EXPECT_EQ(news.body, R"({"version":2,"records":[)" + edited + R"(],"removed":[]})");
    // Each process looks at the shared database again every two seconds while a pull waits.
    EXPECT_LT(news.took, 4s);
}

INSTANTIATE_TEST_SUITE_P(Backends, DeltaRoutes, ::testing::Values("sqlite", "postgres"));
INSTANTIATE_TEST_SUITE_P(Backends, SharedDeltaRoutes, ::testing::Values("postgres"));

}  // namespace
}  // namespace ferrolith
