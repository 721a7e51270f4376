// Small front over OpenSSL for what the server needs: random bytes, SHA-256,
// HMAC-SHA-256 and constant-time comparison (the codecs are in the shared common/codec.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::crypto {

// Bytes are carried in std::string; no terminator is implied.
std::string random_bytes(std::size_t n);
std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
// True when both strings have the same length and bytes; time depends only on the length.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace ferrolith::crypto
