/*
 * Derives the keys that follow from a master password and opens the sealed envelopes they protect.
 * derive_password_keys yields the encryption key and the proof; unwrap_vault_key takes that
 * encryption key and gets the vault key through open_envelope. Failed derivation throws, while an
 * envelope that does not open gives an empty result for the caller to judge.
 */
#include "lib/vault_keys.h"

#include "common/codec.h"
#include "lib/crypto.h"
#include "lib/errors.h"
#include "lib/unicode.h"
#include "vault_format.h"

namespace ferrolith::cli {

namespace {

constexpr std::string_view kEncInfo = vault_format::kEncKeyLabel;
constexpr std::string_view kAuthInfo = vault_format::kAuthKeyLabel;

}  // namespace

PasswordKeys derive_password_keys(const SecureString& password, const KdfSettings& kdf) {
    // Normalised first, so that an accented letter typed as one code point or as letter plus mark
    // leads to the same keys.
    SecureString normal = nfkc(password);
    std::optional<SecureBytes> master = argon2id(normal, kdf.salt, kdf.costs);
    if (!master) throw VaultError("Key derivation failed with the vault's settings.");
    PasswordKeys keys;
    // The two subkeys differ by label alone; HKDF keeps either from revealing the other.
    keys.enc_key = hkdf_sha256(*master, kEncInfo, 32);
    SecureBytes auth_key = hkdf_sha256(*master, kAuthInfo, 32);
    SecureBytes digest = sha256(auth_key.data(), auth_key.size());
    std::string proof;
    codec::base64url_encode(digest.data(), digest.size(), proof);
    keys.auth_proof.assign(proof.data(), proof.size());
    wipe(proof.data(), proof.size());
    return keys;
}

std::optional<SecureBytes> open_envelope(const SecureBytes& key, const Json& envelope) {
    if (!envelope.is_object()) return std::nullopt;
    auto iv_text = envelope.find("iv");
    auto ct_text = envelope.find("ct");
    // The types are checked here because get_ref throws on a value that is not a string.
    if (iv_text == envelope.end() || ct_text == envelope.end() || !iv_text->is_string() ||
        !ct_text->is_string()) {
        return std::nullopt;
    }
    SecureBytes iv, ct;
    if (!codec::base64url_decode(iv_text->get_ref<const std::string&>(), iv) ||
        !codec::base64url_decode(ct_text->get_ref<const std::string&>(), ct)) {
        return std::nullopt;
    }
    return aes256gcm_open(key, iv, ct);
}

std::optional<SecureBytes> unwrap_vault_key(const SecureBytes& enc_key, const Json& envelope) {
    std::optional<SecureBytes> key = open_envelope(enc_key, envelope);
    if (!key || key->size() != 32) return std::nullopt;
    return key;
}

}  // namespace ferrolith::cli
