// Small front over OpenSSL for what the server needs: random bytes, SHA-256,
// HMAC-SHA-256, constant-time comparison and the base64url / hex codecs.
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

std::string base64url_encode(std::string_view bytes);
// Accepts input with or without trailing "="; nullopt on any character outside the alphabet.
std::optional<std::string> base64url_decode(std::string_view text);

std::string hex_encode(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view text);
// The value of one hexadecimal digit, either case; -1 for any other character.
int hex_digit(char c);

}  // namespace ferrolith::crypto
