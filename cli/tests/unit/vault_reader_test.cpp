// Records are accepted only when the vault key vouches for their clear fields; a lookup by id
// decrypts only the record it needs.
#include "lib/vault_reader.h"

#include "common/codec.h"
#include "lib/crypto.h"
#include "lib/errors.h"

#include <gtest/gtest.h>

using namespace ferrolith::cli;
namespace codec = ferrolith::codec;

namespace {

// Thirty-two bytes is the AES-256 key size. Different fills give unrelated keys, so key_of(1) and
// key_of(2) stand for the right vault key and a wrong one.
SecureBytes key_of(std::uint8_t fill) {
    return SecureBytes(32, fill);
}

// Makes a cipher member by sealing the JSON text of `plaintext` with AES-256-GCM and writing nonce
// and ciphertext as base64url. What is sealed is exactly what a reader gets back, so a test
// controls the vouched-for side through `plaintext`.
Json seal(const SecureBytes& key, const Json& plaintext) {
    std::string text = plaintext.dump();
    SecureBytes iv(12, 7);
    SecureBytes sealed = aes256gcm_seal(key, iv, SecureBytes(text.begin(), text.end()));
    std::string iv_text, ct_text;
    codec::base64url_encode(iv.data(), iv.size(), iv_text);
    codec::base64url_encode(sealed.data(), sealed.size(), ct_text);
    return {{"iv", iv_text}, {"ct", ct_text}, {"v", 1}};
}

// Both times are `at`, and the name is derived from the id, so a test can tell which item was
// opened: item("d", ...) is named "n-d".
Json item(const std::string& id, const std::string& type, std::int64_t at) {
    return {{"id", id}, {"name", "n-" + id}, {"createdAt", at}, {"updatedAt", at}, {"type", type}};
}

// The clear id, type and updatedAt are copied from the very item that is sealed, so the two sides
// agree. A test that wants a refusal changes one side afterwards.
Json record(const SecureBytes& key, const Json& it) {
    return {{"id", it["id"]},
            {"type", it["type"]},
            {"cipher", seal(key, it)},
            {"updatedAt", it["updatedAt"]}};
}

// The sealed part holds the id, and the time only when `seal_time` is set; those are the two
// accepted forms. The clear type is not sealed in either of them.
Json tombstone(const SecureBytes& key, const std::string& id, std::int64_t at, bool seal_time) {
    Json sealed = {{"id", id}};
    if (seal_time) sealed["updatedAt"] = at;
    return {{"id", id},
            {"type", "login"},
            {"cipher", seal(key, sealed)},
            {"updatedAt", at},
            {"deleted", true}};
}

// Used both in the header and as the expected account, so the account check passes and a refusal
// comes from the records.
const char* kAccount = "reader@example.com";

// A document the server would store around `records`: a header at the costs of a new vault.
Json document(const SecureBytes&, Json records) {
    // Only the lengths matter here: 16 characters carry a 12-byte nonce and 64 carry 48 bytes, a
    // 32-byte key with its 16-byte tag. The tests hand the vault key to the reader directly and do
    // not unwrap this one.
    Json wrapped = {{"iv", std::string(16, 'A')}, {"ct", std::string(64, 'A')}, {"v", 1}};
    Json kdf = {
        {"alg", "argon2id"}, {"t", 2}, {"m", 32768}, {"p", 1}, {"salt", "c2FsdHNhbHRzYWx0c2FsdA"}};
    Json header = {{"version", 1},
                   {"account", kAccount},
                   {"kdf", kdf},
                   {"wrappedVaultKey", wrapped},
                   {"createdAt", 1}};
    return {{"header", header}, {"records", std::move(records)}, {"folders", Json::array()}};
}

// Gives the text of the VaultError, or an empty string when nothing was refused. The document
// check runs inside the try as well, so its refusals and the reader's are reported alike. Without
// an id every item is read.
std::string refusal(const SecureBytes& key, const Json& records, const std::string& id = "") {
    try {
        Json doc = document(key, records);
        VaultReader reader(key, check_pulled_vault(doc, kAccount));
        if (id.empty()) {
            reader.items();
        } else {
            reader.item_by_id(id);
        }
    } catch (const VaultError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// Items come back in record order with tombstones left out. A deleted id and an unknown id both
// give an empty result rather than an error.
TEST(VaultReader, OpensHonestItemsAndBothTombstoneForms) {
    SecureBytes key = key_of(1);
    Json records = {record(key, item("a", "login", 10)), tombstone(key, "b", 20, true),
                    tombstone(key, "c", 30, false), record(key, item("d", "card", 40))};
    Json doc = document(key, records);
    VaultReader reader(key, check_pulled_vault(doc, kAccount));
    std::vector<Json> items = reader.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], "a");
    EXPECT_EQ(items[1]["id"], "d");
    EXPECT_EQ(reader.items(std::string("card")).size(), 1u);
    EXPECT_FALSE(reader.item_by_id("b").has_value());
    EXPECT_FALSE(reader.item_by_id("zzz").has_value());
    EXPECT_EQ((*reader.item_by_id("d"))["name"], "n-d");
}

// Each case spoils one thing in otherwise valid records and names a fragment of the expected
// message, so a refusal for the wrong reason fails too.
TEST(VaultReader, RefusesRecordsTheVaultKeyDoesNotVouchFor) {
    SecureBytes key = key_of(1);
    SecureBytes other = key_of(2);
    Json a = item("a", "login", 10);
    Json b = item("b", "login", 20);
    // Takes the record by value, so only the copy is changed and the sealed part stays as it was
    // unless "cipher" itself is replaced.
    auto with = [&](Json r, const char* k, Json v) {
        r[k] = std::move(v);
        return r;
    };
    struct Case {
        const char* name;
        Json records;
        const char* message;
    };
    // The clear and sealed sides are set against each other: the newer clear time is 11 over a
    // sealed 10, the re-timed tombstone 6 over a sealed 5. The tombstone of another id seals no
    // time, so the id alone must give it away. In the duplicate case the tombstone is newer, 30
    // against 10, and the pair is still refused.
    const Case cases[] = {
        {"another item's ciphertext",
         {with(record(key, a), "cipher", record(key, b)["cipher"])},
         "carrying another item's contents"},
        {"a changed clear type",
         {with(record(key, a), "type", "card")},
         "carrying another item's contents"},
        {"a newer clear time", {with(record(key, a), "updatedAt", 11)}, "time that does not match"},
        {"a record under another key", {record(other, a)}, "does not open"},
        {"a tombstone under another key", {tombstone(other, "a", 5, false)}, "does not vouch for"},
        {"a tombstone of another id",
         {with(tombstone(key, "x", 5, false), "id", "a")},
         "does not vouch for"},
        {"a re-timed tombstone",
         {with(tombstone(key, "a", 5, true), "updatedAt", 6)},
         "does not vouch for"},
        {"two records for one id",
         {record(key, a), tombstone(key, "a", 30, true)},
         "records[1] is a second record for item a"},
        {"a record without a time",
         {with(record(key, a), "updatedAt", "10")},
         "records[0].updatedAt must be a number"},
    };
    for (const Case& c : cases) {
        // An empty refusal contains no message, so a case that is wrongly accepted fails here as
        // well.
        EXPECT_NE(refusal(key, c.records).find(c.message), std::string::npos)
            << c.name << ": " << refusal(key, c.records);
    }
}

TEST(VaultReader, LookupByIdDecryptsOnlyThatRecord) {
    SecureBytes key = key_of(1);
    Json damaged = record(key, item("bad", "login", 1));
    // Still well-formed base64url, so the document check and the reader's constructor accept the
    // record; the damage shows only when it is decrypted.
    damaged["cipher"]["ct"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    Json doc = document(key, {damaged, record(key, item("good", "login", 2))});
    VaultReader reader(key, check_pulled_vault(doc, kAccount));
    EXPECT_EQ((*reader.item_by_id("good"))["id"], "good");
    EXPECT_THROW(reader.item_by_id("bad"), VaultError);
    // Reading everything reaches the damaged record, and one bad record fails the whole read
    // instead of being skipped.
    EXPECT_THROW(reader.items(), VaultError);
}

// The window's trash holds items on their way to deletion; the command line shows none of them,
// and reads past the history the window keeps inside an item.
TEST(VaultReader, LeavesOutItemsInTheTrash) {
    SecureBytes key = key_of(3);
    Json trashed = item("t", "login", 5);
    // The mark goes inside the sealed item, and record() copies no sign of it into the clear
    // fields, so the reader can leave the item out only after decrypting it.
    trashed["trashedAt"] = 5;
    Json kept = item("k", "login", 6);
    // The nested entry has the same id and an older time, 4 against 6. It must neither count as a
    // second item nor upset the comparison with the clear time.
    kept["history"] = Json::array({item("k", "login", 4)});
    Json doc = document(key, Json::array({record(key, trashed), record(key, kept)}));
    VaultReader reader(key, check_pulled_vault(doc, kAccount));
    std::vector<Json> items = reader.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["id"], "k");
    EXPECT_FALSE(reader.item_by_id("t").has_value());
    EXPECT_TRUE(reader.item_by_id("k").has_value());
}
