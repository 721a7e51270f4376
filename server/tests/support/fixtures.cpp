/*
 * Builds the texts that tests send and store, and makes the two API calls that yield a token.
 * Request bodies are joined as strings: names and proofs are quoted by the JSON library, while a
 * vault goes in unchanged, so the server sees the very bytes the test holds. A token from
 * register_account or login then goes through bearer into the headers of later calls.
 */
#include "support/fixtures.h"

#include "common/codec.h"
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ferrolith::testing {

using nlohmann::json;

// Key order and spacing must stay fixed because tests cut this text at fixed offsets, such as
// after the 10 characters of {"header": at its start.
std::string vault_text(const std::string& account, int records, const std::string& tag,
                       std::size_t cipher_bytes) {
    std::string out =
        R"({"header":{"version":1,"account":)" + json(account).dump() +
        R"(,"kdf":{"alg":"argon2id","t":2,"m":32768,"p":1,"salt":"c2FsdHNhbHRzYWx0c2FsdA"},)"
        R"("wrappedVaultKey":{"iv":"aXZpdml2aXZpdml2","ct":"d3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBl","v":1},"createdAt":1700000000000},"records":[)";
    std::string ct(cipher_bytes, 'Q');
    for (int i = 0; i < records; ++i) {
        if (i) out += ",";
        // Ids as the client makes them: 22 base64url characters.
        std::string id = tag + std::to_string(i);
        // Tag r and index 0 give r0 followed by twenty A. An id already longer than 22 is kept
        // whole.
        if (id.size() < 22) id.append(22 - id.size(), 'A');
        out += R"({"id":)" + json(id).dump() +
               R"(,"type":"login","cipher":{"iv":"aXZpdml2aXZpdml2","ct":")" + ct +
               R"(","v":1},"updatedAt":)" + std::to_string(1700000000000LL + i) + "}";
    }
    out += R"(],"folders":[]})";
    return out;
}

// Searches for the salt exactly as vault_text spells it, without spaces, so the two must change
// together.
bool answers_fixture_kdf(const std::string& kdf_answer) {
    return kdf_answer.find("\"salt\":\"c2FsdHNhbHRzYWx0c2FsdA\"") != std::string::npos;
}

// SHA-256 gives 32 bytes, which take 43 base64url characters without padding.
std::string proof(const std::string& seed) {
    return codec::base64url_encode(crypto::sha256(seed));
}

// Six random bytes become 12 hex digits after the dash.
std::string unique_name(const std::string& stem) {
    return stem + "-" + codec::hex_encode(crypto::random_bytes(6));
}

std::optional<std::string> postgres_url() {
    const char* v = std::getenv("FERROLITH_TEST_PG");
    // A variable that is set but empty counts as not given.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::string register_body(const std::string& account, const std::string& p,
                          const std::string& vault) {
    return R"({"account":)" + json(account).dump() + R"(,"authProof":)" + json(p).dump() +
           R"(,"vault":)" + vault + "}";
}

std::string login_body(const std::string& account, const std::string& p) {
    return R"({"account":)" + json(account).dump() + R"(,"authProof":)" + json(p).dump() + "}";
}

std::string push_body(const std::string& vault, long long base_version) {
    return R"({"vault":)" + vault + R"(,"baseVersion":)" + std::to_string(base_version) + "}";
}

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

std::string register_account(httplib::Client& c, const std::string& account, const std::string& p,
                             const std::string& vault) {
    auto r = c.Post("/api/register", register_body(account, p, vault), "application/json");
    EXPECT_TRUE(r);
    // EXPECT_TRUE does not leave the function, so this return keeps a missing response from being
    // dereferenced.
    if (!r) return {};
    EXPECT_EQ(r->status / 100, 2) << r->body;
    // With exceptions off, a malformed body parses to a discarded value, which is no object, so
    // the caller gets an empty token.
    auto body = json::parse(r->body, nullptr, false);
    return body.is_object() && body.contains("token") ? body["token"].get<std::string>()
                                                      : std::string();
}

std::string login(httplib::Client& c, const std::string& account, const std::string& p) {
    auto r = c.Post("/api/login", login_body(account, p), "application/json");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    auto body = json::parse(r->body, nullptr, false);
    return body.is_object() && body.contains("token") ? body["token"].get<std::string>()
                                                      : std::string();
}

std::string encode_component(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // In some locales isalnum accepts bytes above 127. The bound sends them to the escape
        // branch, so ë in UTF-8 becomes %C3%AB.
        bool keep = std::isalnum(c) && c < 128;
        keep = keep || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
               c == '\'' || c == '(' || c == ')';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace ferrolith::testing
