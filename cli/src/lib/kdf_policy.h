// Which key-derivation settings from a server this program will use. Below the floor (the
// costs of a new vault) a hostile server could make the proof cheap to brute-force; above the
// ceilings it could make the device spend gigabytes or hours. Nothing lowers the floor.
#pragma once

#include "lib/crypto.h"
#include "lib/json.h"
#include "lib/secure_memory.h"
#include "vault_format.h"

#include <string>

namespace ferrolith::cli {

inline constexpr std::uint32_t kMinPasses = vault_format::kFloorPasses;
inline constexpr std::uint32_t kMinMemoryKib = vault_format::kFloorMemoryKib;
inline constexpr std::uint32_t kMaxPasses = vault_format::kMaxPasses;
inline constexpr std::uint64_t kMaxMemoryKib = vault_format::kMaxMemoryKib;
inline constexpr std::uint64_t kMaxWorkKib = vault_format::kMaxWorkKib;
inline constexpr std::size_t kMinSaltBytes = vault_format::kMinSaltBytes;
inline constexpr std::size_t kMaxSaltBytes = vault_format::kMaxSaltBytes;

struct KdfSettings {
    Argon2Costs costs;
    SecureBytes salt;
};

// The usable settings of a `kdf` object, or a VaultError saying why they are refused.
KdfSettings checked_kdf(const Json& kdf);

}  // namespace ferrolith::cli
