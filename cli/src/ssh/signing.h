// Signatures in SSH form: the algorithm name and the signature blob, each a wire string.
#pragma once

#include "lib/secure_memory.h"
#include "ssh/ssh_key.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrolith::cli::ssh {

// Flags of a sign request that pick RSA's hash.
inline constexpr std::uint32_t kRsaSha256 = 2;
inline constexpr std::uint32_t kRsaSha512 = 4;

// Nothing when the request cannot be honoured: an RSA request without a SHA-2 flag (SHA-1
// signatures are refused) or a failure inside OpenSSL.
std::optional<SecureBytes> sign(const SshKey& key, std::string_view data, std::uint32_t flags);

}  // namespace ferrolith::cli::ssh
