// Bearer tokens: self-contained and HMAC-signed, so that every server process holding the
// same key accepts them without shared session state. A token names the account, the
// account's proof generation at the time of issue and an expiry; the generation is checked
// against the store on use, so replacing the proof retires every earlier token at once.
//
// Wire form: base64url( 0x01 | account id (8 bytes, big endian) | proof generation (8) |
//                       expiry in Unix seconds (8) | HMAC-SHA-256(key, the 25 bytes before) )
#pragma once

#include "common/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolith {

struct TokenClaims {
    int64_t account_id = 0;
    int64_t proof_generation = 0;
    int64_t expires_at = 0;  // Unix seconds
};

class TokenSigner {
public:
    // `key` must be at least 32 bytes.
    TokenSigner(std::string key, int64_t ttl_seconds, Clock clock);

    std::string issue(int64_t account_id, int64_t proof_generation) const;
    // Claims of a token that is well formed, correctly signed and not expired.
    std::optional<TokenClaims> verify(std::string_view token) const;

    int64_t ttl_seconds() const { return ttl_seconds_; }

private:
    std::string key_;
    int64_t ttl_seconds_;
    Clock clock_;
};

}  // namespace ferrolith
