// The API as a client sees it, against the real binary on a throw-away SQLite database.
#include "support/fixtures.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace ferrolith {
namespace {

using nlohmann::json;
using namespace ferrolith::testing;

// Drives the JSON API through an HTTP client against one server shared by the suite, and follows
// refused changes by pulling the vault to see that nothing moved. Tests that need an account
// register their own fresh name, so they do not depend on one another's data. The helpers pull and
// json_text_of compare documents as raw text, since parsing would hide a changed escape or number.
// Versions tie the steps together: registering stores version 1, and an accepted push or proof
// change must name the current version and raises it by one. This limit is handed to the server at
// start and is the 262144 its error text names.
constexpr std::size_t kBodyLimit = 256 * 1024;

// Server and directory are static because they outlive the fixture object of a single test; the
// client is a member and so is new for each one.
class Api : public ::testing::Test {
protected:
    // Trusting the forwarded address lets the login test pose as several clients from one machine
    // by setting X-Forwarded-For.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        server_ =
            new ServerProcess({"--db", "sqlite:" + dir_->file("data/ferrolith.db"), "--body-limit",
                               std::to_string(kBodyLimit), "--trust-forwarded-for"},
                              dir_->file("server.log"));
    }
    static void TearDownTestSuite() {
        // The process is stopped before the directory that holds its database, key and log is
        // removed.
        delete server_;
        delete dir_;
    }
    void SetUp() override { c_ = server_->client(); }

    // Never throws on bad JSON; it gives a discarded value instead. The result must hold a
    // response, because it is dereferenced unchecked.
    static json body(const httplib::Result& r) { return json::parse(r->body, nullptr, false); }

    // Pulls with the token and returns {vault text, version}; fails the test on anything else.
    std::pair<std::string, long long> pull(const std::string& token) {
        auto r = c_->Get("/api/vault", bearer(token));
        // Fatal GoogleTest assertions work only in functions that return void, so a missing
        // response is recorded here and the early return avoids dereferencing it. The empty pair
        // then has version 0, which no stored vault has.
        EXPECT_TRUE(r);
        if (!r) return {};
        EXPECT_EQ(r->status, 200) << r->body;
        auto vault = json_text_of(r->body, "vault");
        // A missing version becomes -1, which cannot be mistaken for a stored one.
        return {vault, body(r).value("version", -1LL)};
    }

    // The raw text of a top-level member of a response: checks that documents come back
    // byte for byte, not merely equal as JSON.
    static std::string json_text_of(const std::string& text, const std::string& name) {
        std::string key = "\"" + name + "\":";
        auto at = text.find(key);
        if (at == std::string::npos) return {};
        at += key.size();
        if (name == "vault") {
            // Searches from the end because the vault's own header has a version member too; the
            // first match would cut the document short. For {"vault":{...},"version":2} the slice
            // is {...}. It relies on the response placing version after the vault.
            auto end = text.rfind(",\"version\":");
            return text.substr(at, end - at);
        }
        // For other names the slice runs to the end of the text, closing brace included.
        return text.substr(at);
    }

    static TempDir* dir_;
    static ServerProcess* server_;
    std::unique_ptr<httplib::Client> c_;
};

TempDir* Api::dir_ = nullptr;
ServerProcess* Api::server_ = nullptr;

TEST_F(Api, EveryResponseTheClientReads) {
    std::string name = unique_name("rows@example.com");
    // The same proof is used for the unknown name below, so that only the name differs there.
    std::string p = proof(name);
    std::string v1 = vault_text(name, 2, "a");

    // register: 2xx with a token
    auto reg = c_->Post("/api/register", register_body(name, p, v1), "application/json");
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->status, 201);
    EXPECT_TRUE(body(reg)["token"].is_string());
    EXPECT_EQ(reg->get_header_value("Content-Type"), "application/json");

    // login: 2xx with a token; refused login: the same 401 for a wrong proof and an unknown name
    std::string token = login(*c_, name, p);
    auto wrong = c_->Post("/api/login", login_body(name, proof("other")), "application/json");
    auto unknown = c_->Post("/api/login", login_body(name + ".missing", p), "application/json");
    EXPECT_EQ(wrong->status, 401);
    EXPECT_EQ(unknown->status, 401);
    EXPECT_EQ(wrong->body, R"({"error":"Invalid account or master password"})");
    // The bodies have to match exactly, or the answer would tell a caller which names exist.
    EXPECT_EQ(unknown->body, wrong->body);

    // kdf lookup: 2xx with the stored header's kdf; made-up settings of the same form for a
    // name without a vault
    auto kdf = c_->Get("/api/kdf?account=" + encode_component(name));
    EXPECT_EQ(kdf->status, 200);
    EXPECT_EQ(
        kdf->body,
        R"({"kdf":{"alg":"argon2id","t":2,"m":32768,"p":1,"salt":"c2FsdHNhbHRzYWx0c2FsdA"}})");
    auto unknown_kdf = c_->Get("/api/kdf?account=" + encode_component(name + "x"));
    EXPECT_EQ(unknown_kdf->status, 200);
    // The status is 200 here as well, so a lookup does not reveal by its status whether the name
    // is registered.
    EXPECT_FALSE(answers_fixture_kdf(unknown_kdf->body));

    // pull: the vault exactly as registered, version 1
    auto [vault, version] = pull(token);
    EXPECT_EQ(vault, v1);
    EXPECT_EQ(version, 1);

    // push on the current version: accepted with the new version and the store time
    std::string v2 = vault_text(name, 3, "b");
    auto push = c_->Put("/api/vault", bearer(token), push_body(v2, 1), "application/json");
    EXPECT_EQ(push->status, 200) << push->body;
    EXPECT_EQ(body(push)["version"], 2);
    // The bound is in milliseconds since the epoch; a time given in seconds would be about a
    // thousand times smaller and fail.
    EXPECT_GT(body(push)["updatedAt"].get<long long>(), 1'700'000'000'000LL);

    // push on a stale version: 409 with the current vault and version, nothing stored
    std::string v3 = vault_text(name, 1, "stale");
    // The stored version is 2 by now, so base 1 is out of date. The answer carries v2 itself, so a
    // client can merge without another pull.
    auto stale = c_->Put("/api/vault", bearer(token), push_body(v3, 1), "application/json");
    EXPECT_EQ(stale->status, 409);
    EXPECT_EQ(json_text_of(stale->body, "vault"), v2);
    EXPECT_EQ(body(stale)["version"], 2);
    EXPECT_EQ(pull(token).first, v2);

    // the client's retry: merge, then push on the version of the conflict answer
    auto retry = c_->Put("/api/vault", bearer(token), push_body(v3, body(stale)["version"]),
                         "application/json");
    EXPECT_EQ(retry->status, 200);
    EXPECT_EQ(body(retry)["version"], 3);
    // The version moved from 2 to 3 in one step: the refused push in between used up no number.
    EXPECT_EQ(pull(token), std::make_pair(v3, 3LL));
}

TEST_F(Api, DocumentsComeBackByteForByte) {
    std::string name = unique_name("bytes");
    // Unusual but valid: escapes, non-ASCII, odd numbers, extra members, key order of its own.
    std::string vault =
        R"({"folders":[{"n":1.50e0,"é✓":"\ud83d\ude00"}],"header":{"createdAt":1.0,"account":)" +
        json(name).dump() +
        R"(,"version":1,"kdf":{"salt":"\u0063\u0032FsdHNhbHRzYWx0c2FsdA","alg":"argon2id","t":2,"m":32768,"p":1,"x":12345678901234567890},)"
        R"("wrappedVaultKey":{"iv":"\u0061Xpdml2aXZpdml2a","ct":"d3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBl","v":1}},"records":[],"extra":null})";
    // Parsing and writing this text again would change it: 1.50e0 would lose its form, escapes
    // would become plain characters and members might be reordered. The equality below therefore
    // holds only if the server keeps the original text.
    std::string token = register_account(*c_, name, proof(name), vault);
    EXPECT_EQ(pull(token).first, vault);
    // The kdf object is also a slice of the stored text, with its escapes, member order and extra
    // member x. That number is too large for a signed 64-bit integer and would lose digits as a
    // double.
    EXPECT_EQ(
        c_->Get("/api/kdf?account=" + encode_component(name))->body,
        R"({"kdf":{"salt":"\u0063\u0032FsdHNhbHRzYWx0c2FsdA","alg":"argon2id","t":2,"m":32768,"p":1,"x":12345678901234567890}})");
}

TEST_F(Api, RegisteringATakenNameChangesNothing) {
    std::string name = unique_name("taken");
    std::string original = vault_text(name, 1, "orig");
    std::string token = register_account(*c_, name, proof(name), original);
    // Both the proof and the vault differ from the first registration, so a partial overwrite of
    // either would show in the checks that follow.
    auto again = c_->Post("/api/register",
                          register_body(name, proof("intruder"), vault_text(name, 5, "evil")),
                          "application/json");
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(again->body, R"({"error":"Account already exists"})");
    // The token issued before the second attempt still works, and the vault is still at version 1.
    EXPECT_EQ(pull(token), std::make_pair(original, 1LL));
    EXPECT_EQ(
        c_->Post("/api/login", login_body(name, proof("intruder")), "application/json")->status,
        401);
    login(*c_, name, proof(name));
}

TEST_F(Api, ATokenReachesOnlyItsOwnAccount) {
    std::string a = unique_name("alice"), b = unique_name("bob");
    // Both vaults are at version 1, so the base version in the push below is right for either
    // account and cannot be the reason for its refusal.
    std::string ta = register_account(*c_, a, proof(a), vault_text(a, 1, "a"));
    std::string tb = register_account(*c_, b, proof(b), vault_text(b, 1, "b"));
    // A's token pulls A's vault only.
    EXPECT_EQ(pull(ta).first, vault_text(a, 1, "a"));
    // A push with A's token whose header names B is refused, and neither vault changes.
    auto r = c_->Put("/api/vault", bearer(ta), push_body(vault_text(b, 4, "forged"), 1),
                     "application/json");
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(body(r)["error"], "vault.header.account does not match the account");
    // Both accounts are pulled: the push must neither land in A's vault under B's header nor reach
    // B's.
    EXPECT_EQ(pull(ta), std::make_pair(vault_text(a, 1, "a"), 1LL));
    EXPECT_EQ(pull(tb), std::make_pair(vault_text(b, 1, "b"), 1LL));
    // Registration under one name with a header naming another is refused too.
    std::string c = unique_name("carol");
    auto reg =
        c_->Post("/api/register", register_body(c, proof(c), vault_text(a)), "application/json");
    EXPECT_EQ(reg->status, 400);
    // The name must still be free of stored settings; the lookup would otherwise return the
    // fixture's.
    EXPECT_FALSE(answers_fixture_kdf(c_->Get("/api/kdf?account=" + encode_component(c))->body));
}

// Splices the vault in as raw text, so that it reaches the server unformatted. The proofs go in
// without escaping, which works because base64url characters need none in JSON.
std::string change_body(const std::string& current, const std::string& next, long long base,
                        const std::string& vault) {
    return R"({"authProof":")" + current + R"(","newAuthProof":")" + next + R"(","baseVersion":)" +
           std::to_string(base) + R"(,"vault":)" + vault + "}";
}

TEST_F(Api, ProofChangeStoresTheRekeyedVaultAndRetiresOldTokensAndTheOldProof) {
    std::string name = unique_name("rotate");
    std::string old_proof = proof(name), new_proof = proof(name + "new");
    std::string t1 = register_account(*c_, name, old_proof, vault_text(name));
    // Two live tokens, one from registering and one from logging in. The change is made with t2,
    // so the loop below covers both the token that made it and one that stood by.
    std::string t2 = login(*c_, name, old_proof);
    std::string rekeyed = vault_text(name, 3, "rekeyed");

    auto r = c_->Post("/api/account/proof", bearer(t2),
                      change_body(old_proof, new_proof, 1, rekeyed), "application/json");
    ASSERT_EQ(r->status, 200) << r->body;
    // The answer brings the only token that survives the change.
    std::string t3 = body(r)["token"];
    EXPECT_EQ(body(r)["version"], 2);
    // These requests are right in all but the token: the base version is the current 2, and the
    // proof change names the new proof. A 401 can therefore only come from the token having been
    // retired.
    for (const auto& old : {t1, t2}) {
        EXPECT_EQ(c_->Get("/api/vault", bearer(old))->status, 401);
        EXPECT_EQ(
            c_->Put("/api/vault", bearer(old), push_body(vault_text(name), 2), "application/json")
                ->status,
            401);
        EXPECT_EQ(c_->Post("/api/account/proof", bearer(old),
                           change_body(new_proof, old_proof, 2, rekeyed), "application/json")
                      ->status,
                  401);
    }
    EXPECT_EQ(c_->Post("/api/login", login_body(name, old_proof), "application/json")->status, 401);
    EXPECT_EQ(pull(t3), std::make_pair(rekeyed, 2LL));
    // A fresh login with the new proof reaches the same version, so the proof and the vault were
    // changed together.
    EXPECT_EQ(pull(login(*c_, name, new_proof)).second, 2);
}

TEST_F(Api, ProofChangeRefusalsChangeNothing) {
    std::string name = unique_name("refuse");
    std::string p = proof(name), next = proof(name + "next");
    std::string v1 = vault_text(name);
    std::string token = register_account(*c_, name, p, v1);
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    // Each case departs from a valid request in one point, so its status belongs to that point.
    // The stale case sends base 0 while version 1 is stored.
    const Case cases[] = {
        {"wrong current proof", change_body(proof("other"), next, 1, vault_text(name, 2)), 401},
        {"stale base version", change_body(p, next, 0, vault_text(name, 2)), 409},
        {"new proof malformed", change_body(p, "short", 1, vault_text(name, 2)), 400},
        {"vault of another account", change_body(p, next, 1, vault_text(name + "x", 2)), 400},
        {"no base version",
         R"({"authProof":")" + p + R"(","newAuthProof":")" + next + R"(","vault":)" + v1 + "}",
         400},
    };
    for (const auto& c : cases) {
        auto r = c_->Post("/api/account/proof", bearer(token), c.body, "application/json");
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
        // A conflict returns the current vault and version, as a stale push does.
        if (c.status == 409) {
            EXPECT_EQ(body(r)["version"], 1) << c.what;
            EXPECT_EQ(json_text_of(r->body, "vault"), v1) << c.what;
        }
        // the token, the proof and the vault are as they were
        EXPECT_EQ(pull(token), std::make_pair(v1, 1LL)) << c.what;
    }
    login(*c_, name, p);
}

TEST_F(Api, CorsOnlyForListedOrigins) {
    // The answer must repeat the caller's own origin, since a browser accepts only that or a
    // wildcard.
    for (const char* origin : {"ferrolith://localhost", "http://ferrolith.localhost"}) {
        auto pre = c_->Options("/api/vault",
                               {{"Origin", origin},
                                {"Access-Control-Request-Method", "PUT"},
                                {"Access-Control-Request-Headers", "content-type, authorization"}});
        EXPECT_EQ(pre->status, 204);
        EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Headers"),
                  "content-type, authorization");
        EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT");
        auto get = c_->Get("/api/kdf?account=nobody", {{"Origin", origin}});
        EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), origin);
        // The page may read when to try again after a 429 or a 503.
        EXPECT_EQ(get->get_header_value("Access-Control-Expose-Headers"), "Retry-After");
    }
    // The last origin extends a listed one, so matching by prefix would let it through. Browsers
    // send the literal text "null" for origins they will not name.
    for (const char* origin : {"https://evil.example", "null", "ferrolith://localhost.evil"}) {
        auto pre = c_->Options("/api/login",
                               {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
        // A browser enforces the refusal: without this header it keeps the answer from the page,
        // even though the server did reply.
        EXPECT_FALSE(pre->has_header("Access-Control-Allow-Origin")) << origin;
        EXPECT_FALSE(pre->has_header("Access-Control-Allow-Headers")) << origin;
        auto get = c_->Get("/api/kdf?account=nobody", {{"Origin", origin}});
        EXPECT_FALSE(get->has_header("Access-Control-Allow-Origin")) << origin;
    }
    // Error answers carry the header too, so the page can read their status.
    auto err = c_->Get("/api/vault", {{"Origin", "ferrolith://localhost"}});
    EXPECT_EQ(err->status, 401);
    EXPECT_EQ(err->get_header_value("Access-Control-Allow-Origin"), "ferrolith://localhost");
}

TEST_F(Api, BadRequestsGetAClearErrorAndStoreNothing) {
    std::string name = unique_name("bad");
    std::string p = proof(name);
    std::string vault = vault_text(name, 1, "keep");
    std::string token = register_account(*c_, name, p, vault);
    std::string fresh = unique_name("never");

    struct Case {
        std::string method, path, body;
        bool with_token;
        int status;
        std::string error;
    };
    std::string broken_iv = vault_text(name);
    // Cuts exactly the iv member: 5 characters for its name and colon and 18 for the quoted value
    // make 23. The search text runs on into ct to land on a record's cipher, where the expected
    // error points. If it were not found, replace would throw.
    broken_iv.replace(broken_iv.find(R"("iv":"aXZpdml2aXZpdml2","ct":"QQ)"), 23, R"("iv":7)");
    // Some bodies have more than one fault, so the table also fixes which is reported first: the
    // one with "acount" has an empty vault too, yet the answer names account. The proofs are 42
    // characters, then 43 with a plus sign, which base64url does not contain. The name with a NUL
    // is built with its length, 5, because a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"POST", "/api/register", "{not json", false, 400,
         "Request body is not valid JSON: malformed JSON at byte 3"},
        {"POST", "/api/register", "[]", false, 400, "Request body must be a JSON object"},
        {"POST", "/api/register", R"({"acount":"x","authProof":")" + p + R"(","vault":{}})", false,
         400, "account is missing"},
        {"POST", "/api/register", R"({"account":5,"authProof":")" + p + R"(","vault":{}})", false,
         400, "account must be a string"},
        {"POST", "/api/register", register_body(fresh, p.substr(1), vault_text(fresh)), false, 400,
         "authProof must be 43 base64url characters"},
        {"POST", "/api/register", register_body(fresh, "+" + p.substr(1), vault_text(fresh)), false,
         400, "authProof must be 43 base64url characters"},
        {"POST", "/api/register", register_body("", p, vault_text("")), false, 400,
         "account must not be empty"},
        {"POST", "/api/register",
         register_body(std::string(255, 'x'), p, vault_text(std::string(255, 'x'))), false, 400,
         "account must be at most 254 characters"},
        {"POST", "/api/register", register_body(fresh, p, "[]"), false, 400,
         "vault must be an object"},
        {"POST", "/api/register",
         register_body(std::string("nul\0x", 5), p, vault_text(std::string("nul\0x", 5))), false,
         400, "account must not contain control characters"},
        {"POST", "/api/register", register_body(fresh, p, R"({"header":{}})"), false, 400,
         "vault.header.version is missing"},
        {"POST", "/api/register", R"({"account":"x","account":"y"})", false, 400,
         "Request body is not valid JSON: duplicate member \"account\""},
        {"POST", "/api/login", login_body(name, "short"), false, 400,
         "authProof must be 43 base64url characters"},
        {"POST", "/api/login", R"({"account":")" + name + R"("})", false, 400,
         "authProof is missing"},
        {"GET", "/api/vault", "", false, 401, "Missing bearer token"},
        {"PUT", "/api/vault", push_body(vault_text(name, 9, "x"), 1), false, 401,
         "Missing bearer token"},
        {"PUT", "/api/vault", R"({"vault":)" + vault_text(name, 9, "x") + R"(,"baseVersion":"1"})",
         true, 400, "baseVersion must be a non-negative integer"},
        {"PUT", "/api/vault", R"({"vault":)" + vault_text(name, 9, "x") + R"(,"baseVersion":1.5})",
         true, 400, "baseVersion must be a non-negative integer"},
        {"PUT", "/api/vault", R"({"vault":)" + vault_text(name, 9, "x") + "}", true, 400,
         "baseVersion is missing"},
        {"PUT", "/api/vault", push_body(broken_iv, 1), true, 400,
         "vault.records[0].cipher.iv must be a string"},
        {"PUT", "/api/vault",
         push_body(vault_text(name, 1, "x").replace(0, 1, "{\"header\":1,"), 1), true, 400,
         "Request body is not valid JSON: duplicate member \"header\""},
        {"PUT", "/api/vault", R"({"baseVersion":1})", true, 400, "vault is missing"},
        {"GET", "/api/kdf", "", false, 400, "account is missing"},
        {"GET", "/api/nothing", "", false, 404, "Not found"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        // The header is left out entirely for cases without a token, instead of being sent empty.
        httplib::Headers h = k.with_token ? bearer(token) : httplib::Headers{};
        httplib::Result r =
            k.method == "POST"  ? c_->Post(k.path.c_str(), h, k.body, "application/json")
            : k.method == "PUT" ? c_->Put(k.path.c_str(), h, k.body, "application/json")
                                : c_->Get(k.path.c_str(), h);
        // Stops the test on a lost connection, as the lines below read through the result. The
        // index i tells which row failed.
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, k.status) << i << " " << k.path;
        EXPECT_EQ(body(r).value("error", std::string("<none>")), k.error) << i << " " << k.path;
    }
    // Wrong and malformed bearer tokens.
    std::string forged = token;
    // Always changes the character, even when it is already an A, and keeps the length, so the
    // token looks well formed but is not the one issued.
    forged[10] = forged[10] == 'A' ? 'B' : 'A';
    for (const httplib::Headers& h :
         std::vector<httplib::Headers>{{{"Authorization", "Bearer " + forged}},
                                       {{"Authorization", "Basic abc"}},
                                       {{"Authorization", "Bearer "}},
                                       {{"Authorization", token}},
                                       {{"Authorization", "Bearer " + std::string(5000, 'A')}}}) {
        EXPECT_EQ(c_->Get("/api/vault", h)->status, 401);
        // The push itself is valid and on the current version, so it would be stored if one of
        // these headers were accepted.
        EXPECT_EQ(
            c_->Put("/api/vault", h, push_body(vault_text(name, 9, "x"), 1), "application/json")
                ->status,
            401);
    }
    // An oversized body is refused before it is read.
    auto big = c_->Put("/api/vault", bearer(token),
                       push_body(vault_text(name, 1, "big", kBodyLimit), 1), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(body(big)["error"], "Request body too large (limit 262144 bytes)");

    // Nothing of the above was stored.
    EXPECT_EQ(pull(token), std::make_pair(vault, 1LL));
    EXPECT_FALSE(answers_fixture_kdf(c_->Get("/api/kdf?account=" + fresh)->body));
    // The lookup applies the same 254-character limit as registration.
    EXPECT_EQ(c_->Get("/api/kdf?account=" + std::string(255, 'x'))->status, 400);
}

TEST_F(Api, AccountNamesRoundTripThroughTheKdfLookup) {
    for (std::string stem :
         {"plus+tag@example.com", "at@sign", "zoë@exämple.com", "用户@例子.中国", "sp ace&x=y%z"}) {
        std::string name = unique_name(stem);
        std::string vault = vault_text(name);
        register_account(*c_, name, proof(name), vault);
        // The names hold characters that mean something in a query, such as & and =, so they have
        // to be encoded to arrive whole.
        auto r = c_->Get("/api/kdf?account=" + encode_component(name));
        EXPECT_EQ(r->status, 200) << name;
        login(*c_, name, proof(name));
    }
    // A "+" left unencoded is a plus sign, not a space.
    std::string name = unique_name("raw+plus");
    register_account(*c_, name, proof(name), vault_text(name));
    EXPECT_EQ(c_->Get("/api/kdf?account=" + name)->status, 200);
    std::string spaced = name;
    // Index 3 is the plus sign in "raw+plus". The spaced name was never registered, so its lookup
    // must not find the stored settings; reading a plus as a space would mix the two up.
    spaced[3] = ' ';
    EXPECT_FALSE(
        answers_fixture_kdf(c_->Get("/api/kdf?account=" + encode_component(spaced))->body));
    // Bytes that are not UTF-8 text are no name at all.
    for (const char* odd : {"%FF", "a%C3", "%ED%A0%80", "%00", "%C0%AF"}) {
        EXPECT_EQ(c_->Get(std::string("/api/kdf?account=") + odd)->status, 400) << odd;
    }
}

TEST_F(Api, FailedLoginsAreSlowedWithoutLockingOutTheOwner) {
    std::string name = unique_name("victim");
    std::string p = proof(name);
    register_account(*c_, name, p, vault_text(name));
    // The address is whatever the header says, so each call chooses which client it appears to be.
    auto attempt = [&](const std::string& from, const std::string& pr) {
        return c_->Post("/api/login", {{"X-Forwarded-For", from}}, login_body(name, pr),
                        "application/json");
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(attempt("203.0.113.5", proof("guess" + std::to_string(i)))->status, 401);
    // The sixth try from this address: five wrong proofs were answered with 401, and from here on
    // the address is locked.
    auto locked = attempt("203.0.113.5", proof("guess5"));
    EXPECT_EQ(locked->status, 429);
    // The wait is one second, so the attempt with the right proof must follow at once; after a
    // longer pause it could be let in.
    EXPECT_EQ(locked->get_header_value("Retry-After"), "1");
    EXPECT_NE(body(locked)["error"].get<std::string>().find("Too many failed attempts"),
              std::string::npos);
    // Even the right proof waits while its address is locked ...
    EXPECT_EQ(attempt("203.0.113.5", p)->status, 429);
    // ... but the owner on another address gets in, even after many addresses failed.
    for (int i = 0; i < 12; ++i) attempt("198.51.100." + std::to_string(i), proof("spread"));
    EXPECT_EQ(attempt("192.0.2.77", p)->status, 200);
}

TEST_F(Api, TheAccessLogNamesNoSecret) {
    std::string name = unique_name("logged");
    std::string p = proof(name);
    std::string token = register_account(*c_, name, p, vault_text(name, 1, "secretrecord"));
    c_->Get("/api/kdf?account=" + name);
    pull(token);
    // The line is written just after the answer is sent: give the server a moment.
    std::string log;
    // Polls for up to two seconds, 100 * 20 ms, and leaves as soon as the three lines are there.
    for (int i = 0; i < 100; ++i) {
        log = server_->log();
        if (log.find(" GET /api/vault 200 ") != std::string::npos &&
            log.find(" GET /api/kdf 200 ") != std::string::npos &&
            log.find(" POST /api/register 201 ") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(log.find(" GET /api/kdf 200 "), std::string::npos);
    EXPECT_NE(log.find(" POST /api/register 201 "), std::string::npos);
    // The name went out in a query string and the proof in a body, the token in a header and the
    // record in the vault, so these four searches cover the ways a secret reaches the server.
    EXPECT_EQ(log.find(name), std::string::npos);
    EXPECT_EQ(log.find(p), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("secretrecord"), std::string::npos);
    // The log belongs to the whole suite, so this covers the lookups of earlier tests as well:
    // paths are logged without their query.
    EXPECT_EQ(log.find("?"), std::string::npos);
    // A path with an encoded line break cannot forge a second log line.
    c_->Get("/api/x%0A2026-01-01T00:00:00Z%20GET%20/forged%20200");
    // Wait for that request's own line, then look for a forged one.
    for (int i = 0; i < 250 && (log = server_->log()).find(" GET /api/x") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Without this line the next check would prove nothing, because a log not yet written holds no
    // forged line either.
    ASSERT_NE(log.find(" GET /api/x"), std::string::npos);
    EXPECT_EQ(log.find("\n2026-01-01T00:00:00Z GET /forged"), std::string::npos);
}

TEST_F(Api, KeyFileIsPrivateAndHealthAnswers) {
    struct stat st {};
    // The key file lies in the database's directory and was created by the server, as the suite's
    // directory is new.
    ASSERT_EQ(::stat(dir_->file("data/token.key").c_str(), &st), 0);
    // The mask drops the file type bits from the mode. What is left must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(c_->Get("/healthz")->status, 200);
}

}  // namespace
}  // namespace ferrolith
