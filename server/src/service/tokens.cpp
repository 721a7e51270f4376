/*
 * Turns claims into signed token text and back. issue() packs the fields in a fixed order and
 * signs them; verify() checks size, format, signature and expiry in that order before it returns
 * claims. The two must agree on the byte layout.
 */
#include "service/tokens.h"

#include "common/codec.h"
#include "common/crypto.h"

#include <stdexcept>

namespace ferrolith {

namespace {
constexpr unsigned char kFormat = 1;
constexpr std::size_t kPayload = 1 + 8 + 8 + 8;
constexpr std::size_t kMac = 32;

void put64(std::string& out, int64_t v) {
    auto u = static_cast<uint64_t>(v);
    for (int shift = 56; shift >= 0; shift -= 8) out += char((u >> shift) & 0xFF);
}

int64_t get64(std::string_view in, std::size_t at) {
    uint64_t u = 0;
    // Without the uint8_t cast a byte from 0x80 up could sign-extend and overwrite the higher
    // bits.
    for (std::size_t i = 0; i < 8; ++i) u = (u << 8) | uint8_t(in[at + i]);
    return static_cast<int64_t>(u);
}
}  // namespace

TokenSigner::TokenSigner(std::string key, int64_t ttl_seconds, Clock clock)
    : key_(std::move(key)), ttl_seconds_(ttl_seconds), clock_(std::move(clock)) {
    if (key_.size() < 32) throw std::invalid_argument("token key must be at least 32 bytes");
}

std::string TokenSigner::issue(int64_t account_id, int64_t proof_generation) const {
    std::string payload;
    payload.reserve(kPayload + kMac);
    payload += char(kFormat);
    put64(payload, account_id);
    put64(payload, proof_generation);
    // The clock counts milliseconds: at 1999 with a ttl of 60 the expiry is second 61.
    put64(payload, clock_() / 1000 + ttl_seconds_);
    payload += crypto::hmac_sha256(key_, payload);
    return codec::base64url_encode(payload);
}

std::optional<TokenClaims> TokenSigner::verify(std::string_view token) const {
    // A real token is 57 bytes, 76 characters; this bounds the decoding work.
    if (token.size() > 128) return std::nullopt;
    auto raw = codec::base64url_decode(token);
    if (!raw || raw->size() != kPayload + kMac || uint8_t((*raw)[0]) != kFormat)
        return std::nullopt;
    std::string_view payload(raw->data(), kPayload);
    std::string_view mac(raw->data() + kPayload, kMac);
    if (!crypto::equal_constant_time(crypto::hmac_sha256(key_, payload), mac)) return std::nullopt;
    TokenClaims claims{get64(*raw, 1), get64(*raw, 9), get64(*raw, 17)};
    // The expiry second itself is already too late.
    if (claims.expires_at * 1000 <= clock_()) return std::nullopt;
    return claims;
}

}  // namespace ferrolith
