// Which key-derivation settings from a server are used, and which are refused before any work.
#include "lib/kdf_policy.h"

#include "lib/errors.h"

#include <gtest/gtest.h>

using namespace ferrolith::cli;

namespace {

// Builds a complete, acceptable set of key-derivation settings and applies one change to it, so
// that a refusal by checked_kdf can be put down to that change. A null in the change removes the
// field, which is how missing fields are tested; other values replace or add. The tests then sort
// the outcomes in three: accepted, refused with the "weak" message, and refused as unusable.
Json kdf(Json change) {
    Json k = {
        {"alg", "argon2id"}, {"t", 2}, {"m", 32768}, {"p", 1}, {"salt", "AAAAAAAAAAAAAAAAAAAAAA"}};
    for (auto& [key, value] : change.items()) {
        if (value.is_null()) {
            k.erase(key);
        } else {
            k[key] = value;
        }
    }
    return k;
}

}  // namespace

TEST(KdfPolicy, AcceptsTheNewVaultCostsAndStrongerOnes) {
    KdfSettings s = checked_kdf(kdf(Json::object()));
    EXPECT_EQ(s.costs.t, 2u);
    EXPECT_EQ(s.costs.m_kib, 32768u);
    EXPECT_EQ(s.costs.p, 1u);
    // The 22 base64url characters carry 132 bits, which give 16 whole bytes with 4 bits left over.
    EXPECT_EQ(s.salt.size(), 16u);
    EXPECT_NO_THROW(checked_kdf(kdf({{"t", 3}, {"m", 65536}, {"p", 4}})));
    EXPECT_NO_THROW(checked_kdf(kdf({{"t", 2.0}})));  // JSON writes whole numbers either way
}

TEST(KdfPolicy, RefusesWeakSettingsAsWeak) {
    // 32767 is one below the accepted memory cost of 32768, so this row pins the lower bound
    // exactly. Missing fields, strings and fractions must also be reported as weak, not as some
    // other error.
    const Json weak[] = {
        {{"t", 1}},           {{"m", 8}},         {{"t", 1}, {"m", 8}}, {{"m", 32767}},
        {{"alg", "argon2i"}}, {{"alg", nullptr}}, {{"t", "2"}},         {{"t", 2.5}},
        {{"t", -2}},          {{"m", nullptr}},
    };
    for (const Json& change : weak) {
        try {
            checked_kdf(kdf(change));
            // Reached only if checked_kdf did not throw. The try block stands in for EXPECT_THROW
            // because the message has to be read too.
            ADD_FAILURE() << change.dump();
        } catch (const VaultError& e) {
            EXPECT_NE(std::string(e.what()).find("weak key-derivation settings"), std::string::npos)
                << change.dump();
        }
    }
}

TEST(KdfPolicy, RefusesSettingsThatWouldExhaustTheDevice) {
    // Time and memory are limited together as well as singly: 16 passes over 1 GiB make 16 GiB of
    // work. With p at 5000 the default 32768 KiB leaves about 6.5 KiB for a lane. Only the error
    // type is checked for these rows.
    const Json unusable[] = {
        {{"m", 2 * 1024 * 1024}},         // 2 GiB
        {{"t", 65}},                      // too many passes
        {{"t", 16}, {"m", 1024 * 1024}},  // 16 GiB of block passes
        {{"p", 0}},
        {{"p", 5000}},       // fewer than 8 KiB per lane
        {{"salt", "AAAA"}},  // 3 bytes
        {{"salt", "not base64url!"}},
        {{"salt", nullptr}},
    };
    for (const Json& change : unusable) {
        EXPECT_THROW(checked_kdf(kdf(change)), VaultError) << change.dump();
    }
}
