// The primitives the vault needs, each over one library call: Argon2id (libargon2), HKDF,
// AES-256-GCM, SHA-256 and HMAC (OpenSSL). Failures come back as empty results, never as
// partial output.
#pragma once

#include "lib/secure_memory.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrolith::cli {

struct Argon2Costs {
    std::uint32_t t = 0;
    std::uint32_t m_kib = 0;
    std::uint32_t p = 0;
};

// Argon2id version 0x13, 32-byte tag; nothing when libargon2 refuses the inputs.
std::optional<SecureBytes> argon2id(const SecureString& password, const SecureBytes& salt,
                                    const Argon2Costs& costs);

// HKDF-SHA-256 without salt, expanded to `length` bytes under `info`.
SecureBytes hkdf_sha256(const SecureBytes& key, std::string_view info, std::size_t length);

// AES-256-GCM with a 12-byte nonce; `sealed` is ciphertext then the 16-byte tag. Nothing when
// the tag does not verify.
std::optional<SecureBytes> aes256gcm_open(const SecureBytes& key, const SecureBytes& iv,
                                          const SecureBytes& sealed);
// The inverse, for tests.
SecureBytes aes256gcm_seal(const SecureBytes& key, const SecureBytes& iv,
                           const SecureBytes& plaintext);

SecureBytes sha256(const std::uint8_t* data, std::size_t size);

enum class HmacHash { kSha1, kSha256, kSha512 };
SecureBytes hmac(HmacHash hash, const SecureBytes& key, const std::uint8_t* data, std::size_t size);

}  // namespace ferrolith::cli
