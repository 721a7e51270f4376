// Documents, proofs and names for the tests.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ferrolith::testing {

// A compact EncryptedVault text for `account` holding `records` records whose ids start
// with `tag`; each record carries `cipher_bytes` characters of stand-in ciphertext.
std::string vault_text(const std::string& account, int records = 1, const std::string& tag = "r",
                       std::size_t cipher_bytes = 24);

// Whether a kdf lookup's answer carries the kdf that vault_text writes: a vault made by
// these fixtures is stored under that name (an unknown name gets made-up settings).
bool answers_fixture_kdf(const std::string& kdf_answer);

// A well-formed 43-character proof derived from `seed`.
std::string proof(const std::string& seed);

// A name no other test run uses: "<stem>-<random>".
std::string unique_name(const std::string& stem);

// The PostgreSQL connection string for tests, or nullopt when none was given
// (FERROLITH_TEST_PG).
std::optional<std::string> postgres_url();

std::string register_body(const std::string& account, const std::string& proof,
                          const std::string& vault);
std::string login_body(const std::string& account, const std::string& proof);
std::string push_body(const std::string& vault, long long base_version);

httplib::Headers bearer(const std::string& token);
// Registers and returns the token; fails the test when the server refuses.
std::string register_account(httplib::Client& c, const std::string& account,
                             const std::string& proof, const std::string& vault);
std::string login(httplib::Client& c, const std::string& account, const std::string& proof);

// Percent-encodes the way the client does: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ).
std::string encode_component(const std::string& s);

}  // namespace ferrolith::testing
