// The three requests the command line makes to the sync server: the kdf lookup, the login and
// the pull. It never registers and never pushes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/secure_memory.h"

namespace ferrolith::cli {

inline constexpr const char* kNoVaultOnServer = "No vault found for that account on this server.";

struct PulledVault {
    Json vault;
    std::int64_t version = 0;
};

class SyncApi {
public:
    explicit SyncApi(std::string base_url) : base_(std::move(base_url)) {}

    // The `kdf` object, or nothing when the server has no vault for the account.
    std::optional<Json> lookup_kdf(const std::string& account) const;
    SecureString login(const std::string& account, const SecureString& auth_proof) const;
    PulledVault pull(const SecureString& token) const;

private:
    std::string base_;
};

// Every byte outside letters, digits and - _ . ! ~ * ' ( ) as %XX.
std::string encode_account(const std::string& account);

}  // namespace ferrolith::cli
