// The three requests the command line makes to the sync server: the kdf lookup, the login and
// the pull. It never registers and never pushes.
#pragma once

#include "lib/json.h"
#include "lib/secure_memory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ferrolith::cli {

// A 404 to the lookup: the new server answers every well-formed name, the previous one only
// those with a vault, so this cannot tell a wrong address from an unknown account there.
inline constexpr const char* kNotASyncServer =
    "The address does not answer like a Ferrolith sync server (check the address and its path)";

struct PulledVault {
    Json vault;
    std::int64_t version = 0;
};

class SyncApi {
public:
    explicit SyncApi(std::string base_url) : base_(std::move(base_url)) {}

    // The `kdf` object. Every failure is a VaultError that says whether the answer came from
    // a Ferrolith sync server at all.
    Json lookup_kdf(const std::string& account) const;
    SecureString login(const std::string& account, const SecureString& auth_proof) const;
    PulledVault pull(const SecureString& token) const;

private:
    std::string base_;
};

// Every byte outside letters, digits and - _ . ! ~ * ' ( ) as %XX.
std::string encode_account(const std::string& account);

}  // namespace ferrolith::cli
