#include "common/vault_document.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace ferrolith {
namespace {

using nlohmann::json;

// Parses a new tree on each call, so callers may edit the result freely. The tests index records 0
// and 1, so the fixture text has to hold at least two records.
json good() {
    return json::parse(testing::vault_text("me@example.com", 2));
}

TEST(VaultDocument, AcceptsAWellFormedDocumentWithTombstones) {
    json v = good();
    EXPECT_EQ(check_vault_document(v.dump(), "me@example.com"), std::nullopt);
    v["records"][1]["deleted"] = true;
    v["folders"] = json::array({json::object({{"anything", 1}})});
    v["header"]["version"] = 7;          // not interpreted
    v["records"][0]["cipher"]["v"] = 2;  // not interpreted
    EXPECT_EQ(check_vault_document(v.dump(), "me@example.com"), std::nullopt);
    // The edges of what is accepted: real ids and the most work a device will do (every
    // pass, all the memory, each at the bound on their product).
    v["records"][1]["id"] = std::string(64, '_');
    v["records"][0]["id"] = "kept-item";  // an id is a name: any length in the alphabet
    for (auto [t, m] : {std::pair{64, 131072}, {8, 1048576}}) {
        v["header"]["kdf"]["t"] = t;
        v["header"]["kdf"]["m"] = m;
        EXPECT_EQ(check_vault_document(v.dump(), "me@example.com"), std::nullopt) << t;
    }
    v["header"]["kdf"]["t"] = 1;
    v["header"]["kdf"]["p"] = 4;
    v["header"]["kdf"]["m"] = 32;
    EXPECT_EQ(check_vault_document(v.dump(), "me@example.com"), std::nullopt);
}

TEST(VaultDocument, NamesTheFirstFaultyField) {
    struct Case {
        const char* pointer;
        json value;  // null-like sentinel: remove the member
        bool remove;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"/header", nullptr, true, "vault.header is missing"},
        {"/header", json::array(), false, "vault.header must be an object"},
        {"/header/version", "1", false, "vault.header.version must be a number"},
        {"/header/account", 5, false, "vault.header.account must be a string"},
        {"/header/kdf", nullptr, true, "vault.header.kdf is missing"},
        {"/header/kdf/m", "32768", false, "vault.header.kdf.m must be a number"},
        {"/header/kdf/salt", nullptr, true, "vault.header.kdf.salt is missing"},
        {"/header/wrappedVaultKey/ct", nullptr, true, "vault.header.wrappedVaultKey.ct is missing"},
        {"/header/wrappedVaultKey/v", "1", false,
         "vault.header.wrappedVaultKey.v must be a number"},
        {"/header/createdAt", nullptr, false, "vault.header.createdAt must be a number"},
        {"/records", json::object(), false, "vault.records must be an array"},
        {"/records/1", "x", false, "vault.records[1] must be an object"},
        {"/records/1/id", 3, false, "vault.records[1].id must be a string"},
        {"/records/0/type", nullptr, true, "vault.records[0].type is missing"},
        {"/records/0/cipher/iv", 1, false, "vault.records[0].cipher.iv must be a string"},
        {"/records/0/updatedAt", "1", false, "vault.records[0].updatedAt must be a number"},
        {"/records/0/deleted", "true", false, "vault.records[0].deleted must be a boolean"},
        {"/folders", nullptr, true, "vault.folders is missing"},
        {"/folders", json::object(), false, "vault.folders must be an array"},
        // Key derivation: Argon2id only, with costs in Argon2's ranges.
        {"/header/kdf/alg", "argon2i", false, "vault.header.kdf.alg must be \"argon2id\""},
        {"/header/kdf/alg", "", false, "vault.header.kdf.alg must be \"argon2id\""},
        {"/header/kdf/t", 0, false,
         "vault.header.kdf.t must be a whole number from 1 to 4294967295"},
        {"/header/kdf/t", 2.5, false,
         "vault.header.kdf.t must be a whole number from 1 to 4294967295"},
        {"/header/kdf/t", 4294967296LL, false,
         "vault.header.kdf.t must be a whole number from 1 to 4294967295"},
        {"/header/kdf/t", -2, false,
         "vault.header.kdf.t must be a whole number from 1 to 4294967295"},
        {"/header/kdf/p", 0, false, "vault.header.kdf.p must be a whole number from 1 to 16777215"},
        {"/header/kdf/p", 16777216, false,
         "vault.header.kdf.p must be a whole number from 1 to 16777215"},
        {"/header/kdf/m", 7, false,
         "vault.header.kdf.m must be a whole number from 8 * p to 4294967295"},
        {"/header/kdf/m", 1e300, false,
         "vault.header.kdf.m must be a whole number from 8 * p to 4294967295"},
        // Beyond what a device will spend: more memory, more passes, or more of both.
        {"/header/kdf/m", 1048577, false,
         "vault.header.kdf asks for more key-derivation work than any device will do"},
        {"/header/kdf/t", 65, false,
         "vault.header.kdf asks for more key-derivation work than any device will do"},
        {"/header/kdf/t", 4294967295u, false,
         "vault.header.kdf asks for more key-derivation work than any device will do"},
        {"/header/kdf/salt", "c2FsdA", false,
         "vault.header.kdf.salt must be base64url of 11 to 171 characters"},
        {"/header/kdf/salt", "c2FsdHNhbHRzYWx0c2Fsd+", false,
         "vault.header.kdf.salt must be base64url of 11 to 171 characters"},
        // Envelopes: a 12-byte nonce, a ciphertext holding at least its tag; the wrapped vault
        // key is exactly 48 bytes.
        {"/header/wrappedVaultKey/ct", "Y3RjdGN0", false,
         "vault.header.wrappedVaultKey.ct must be base64url of 64 characters"},
        {"/records/0/cipher/iv", "aXZpdml2aXZpdml", false,
         "vault.records[0].cipher.iv must be base64url of 16 characters"},
        {"/records/0/cipher/iv", "aXZpdml2aXZpdm=2", false,
         "vault.records[0].cipher.iv must be base64url of 16 characters"},
        {"/records/1/cipher/ct", "QUFB", false,
         "vault.records[1].cipher.ct must be base64url of at least 22 characters"},
        {"/records/1/cipher/ct", std::string(40, 'Q') + "/", false,
         "vault.records[1].cipher.ct must be base64url of at least 22 characters"},
        {"/records/0/id", "", false, "vault.records[0].id must be base64url of 1 to 64 characters"},
        {"/records/0/id", std::string(65, 'a'), false,
         "vault.records[0].id must be base64url of 1 to 64 characters"},
        {"/records/0/id", "a b", false,
         "vault.records[0].id must be base64url of 1 to 64 characters"},
        {"/records/0/id", "a.b", false,
         "vault.records[0].id must be base64url of 1 to 64 characters"},
    };
    for (const auto& c : cases) {
        json v = good();
        json::json_pointer p(c.pointer);
        if (c.remove)
            v[p.parent_pointer()].erase(p.back());
        else
            v[p] = c.value;
        EXPECT_EQ(check_vault_document(v.dump(), "me@example.com"),
                  std::optional<std::string>(c.message))
            << c.pointer;
    }
}

TEST(VaultDocument, RefusesAHeaderNamingAnotherAccount) {
    // The document is unchanged and valid; the second argument alone causes the refusal.
    EXPECT_EQ(check_vault_document(good().dump(), "other@example.com"),
              std::optional<std::string>("vault.header.account does not match the account"));
    // "[]" is valid JSON with the wrong type at the root, so the message names plain "vault" with
    // no member path.
    EXPECT_EQ(check_vault_document("[]", "me@example.com"),
              std::optional<std::string>("vault must be an object"));
}

}  // namespace
}  // namespace ferrolith
