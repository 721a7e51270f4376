// Which key-derivation settings from a server this program will use. Below the floor (the
// costs of a new vault) a hostile server could make the proof cheap to brute-force; above the
// ceilings it could make the device spend gigabytes or hours. Nothing lowers the floor.
#pragma once

#include "lib/crypto.h"
#include "lib/json.h"
#include "lib/secure_memory.h"

#include <string>

namespace ferrolith::cli {

inline constexpr std::uint32_t kMinPasses = 2;
inline constexpr std::uint32_t kMinMemoryKib = 32768;
inline constexpr std::uint32_t kMaxPasses = 64;
inline constexpr std::uint64_t kMaxMemoryKib = 1024 * 1024;
inline constexpr std::uint64_t kMaxWorkKib = 8ull * 1024 * 1024;
inline constexpr std::size_t kMinSaltBytes = 8;
inline constexpr std::size_t kMaxSaltBytes = 1024;

struct KdfSettings {
    Argon2Costs costs;
    SecureBytes salt;
};

// The usable settings of a `kdf` object, or a VaultError saying why they are refused.
KdfSettings checked_kdf(const Json& kdf);

}  // namespace ferrolith::cli
