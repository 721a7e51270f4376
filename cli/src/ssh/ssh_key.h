// A private key the agent can serve: its OpenSSL key, its algorithm name and the public key
// blob that `ssh` knows it by. Keys come from the text of a vault item: the OpenSSH format
// (openssh-key-v1, unencrypted) or PEM (PKCS#8, PKCS#1 RSA, SEC1 EC).
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::cli::ssh {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

enum class KeyKind { ed25519, ecdsa, rsa };

struct SshKey {
    KeyKind kind = KeyKind::ed25519;
    std::string algorithm;    // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    std::string public_blob;  // as in authorized_keys, before base64
    Pkey pkey;
};

// Below this the agent serves no RSA key: such keys are breakable and OpenSSH refuses them.
inline constexpr int kMinRsaBits = 2048;
// Longest private key text read: a 16384-bit RSA key in PEM is about 13 KiB.
inline constexpr std::size_t kMaxKeyText = 64 * 1024;

struct KeyLoad {
    std::optional<SshKey> key;
    bool passphrase_protected = false;
    std::string problem;  // why no key, for the user; never contains key material
};

KeyLoad load_private_key(std::string_view text);

// For an OpenSSL key of a supported kind: the key with its algorithm and public blob; nothing
// for another kind, an unsupported curve or an RSA key under kMinRsaBits.
std::optional<SshKey> describe_key(Pkey pkey, std::string* problem);

// Parsers behind load_private_key, one per format.
KeyLoad load_openssh_key(std::string_view text);
KeyLoad load_pem_key(std::string_view text);

}  // namespace ferrolith::cli::ssh
