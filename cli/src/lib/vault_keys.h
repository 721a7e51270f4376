// The key hierarchy: master password -> NFKC -> Argon2id -> HKDF subkeys -> auth proof, and
// the vault key unwrapped from the header.
#pragma once

#include "lib/json.h"
#include "lib/kdf_policy.h"
#include "lib/secure_memory.h"

#include <optional>
#include <string>

namespace ferrolith::cli {

struct PasswordKeys {
    SecureBytes enc_key;
    SecureString auth_proof;
};

// One key derivation; the master key and the authentication subkey are wiped before return.
PasswordKeys derive_password_keys(const SecureString& password, const KdfSettings& kdf);

// Opens a CipherEnvelope (`iv`, `ct`); nothing when it is malformed or does not verify.
std::optional<SecureBytes> open_envelope(const SecureBytes& key, const Json& envelope);

// The 32-byte vault key, or nothing when the envelope does not open under enc_key.
std::optional<SecureBytes> unwrap_vault_key(const SecureBytes& enc_key, const Json& envelope);

}  // namespace ferrolith::cli
