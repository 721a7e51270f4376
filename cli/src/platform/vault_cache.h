// The encrypted vault as last pulled, for reading when the server cannot be reached: the
// server's own ciphertext and version, nothing decrypted. One 0600 file per server and account,
// named by a hash, replaced atomically.
#pragma once

#include "lib/json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ferrolith::cli {

struct CachedVault {
    Json vault;
    std::int64_t version = 0;
    std::chrono::system_clock::time_point saved;
};

class VaultCache {
public:
    VaultCache(const std::string& cache_dir, const std::string& server, const std::string& account);

    // Best effort: a cache that cannot be written never fails the command that pulled.
    void save(const Json& vault, std::int64_t version) const;
    // Nothing when there is no usable cache file.
    std::optional<CachedVault> load() const;

private:
    std::string dir_;
    std::string path_;
};

}  // namespace ferrolith::cli
