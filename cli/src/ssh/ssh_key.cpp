#include "ssh/ssh_key.h"

#include "ssh/wire.h"

#include <openssl/core_names.h>
#include <openssl/err.h>

#include <vector>

namespace ferrolith::cli::ssh {

namespace {

constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";

struct Curve {
    const char* group;
    const char* ssh_name;
};
constexpr Curve kCurves[] = {
    {"prime256v1", "nistp256"}, {"secp384r1", "nistp384"}, {"secp521r1", "nistp521"}};

std::string bignum_param(EVP_PKEY* k, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(k, name, &bn) != 1) return {};
    std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
}

}  // namespace

std::optional<SshKey> describe_key(Pkey pkey, std::string* problem) {
    SshKey key;
    WireWriter blob;
    if (EVP_PKEY_is_a(pkey.get(), "ED25519")) {
        unsigned char pub[32];
        std::size_t len = sizeof pub;
        if (EVP_PKEY_get_raw_public_key(pkey.get(), pub, &len) != 1 || len != 32) {
            *problem = "its Ed25519 public key cannot be derived";
            return std::nullopt;
        }
        key.kind = KeyKind::ed25519;
        key.algorithm = "ssh-ed25519";
        blob.string(key.algorithm);
        blob.string({reinterpret_cast<const char*>(pub), len});
    } else if (EVP_PKEY_is_a(pkey.get(), "EC")) {
        char group[64] = {0};
        std::size_t group_len = 0;
        EVP_PKEY_get_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &group_len);
        const Curve* curve = nullptr;
        for (const Curve& c : kCurves) {
            if (std::string_view(group) == c.group) curve = &c;
        }
        if (curve == nullptr) {
            *problem = "its elliptic curve is not one of P-256, P-384 or P-521";
            return std::nullopt;
        }
        // The uncompressed point, as OpenSSH writes it.
        EVP_PKEY_set_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       "uncompressed");
        unsigned char point[160];
        std::size_t point_len = 0;
        if (EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point,
                                            sizeof point, &point_len) != 1) {
            *problem = "its public point cannot be derived";
            return std::nullopt;
        }
        key.kind = KeyKind::ecdsa;
        key.algorithm = std::string("ecdsa-sha2-") + curve->ssh_name;
        blob.string(key.algorithm);
        blob.string(curve->ssh_name);
        blob.string({reinterpret_cast<const char*>(point), point_len});
    } else if (EVP_PKEY_is_a(pkey.get(), "RSA")) {
        if (EVP_PKEY_get_bits(pkey.get()) < kMinRsaBits) {
            *problem = "it is an RSA key of fewer than 2048 bits";
            return std::nullopt;
        }
        key.kind = KeyKind::rsa;
        key.algorithm = "ssh-rsa";
        blob.string(key.algorithm);
        blob.mpint(bignum_param(pkey.get(), OSSL_PKEY_PARAM_RSA_E));
        blob.mpint(bignum_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N));
    } else {
        *problem = "its key type is not Ed25519, ECDSA or RSA";
        return std::nullopt;
    }
    key.public_blob = std::string(as_view(blob.bytes()));
    key.pkey = std::move(pkey);
    return key;
}

KeyLoad load_private_key(std::string_view text) {
    KeyLoad out;
    if (text.size() > kMaxKeyText) {
        out.problem = "its private key is longer than any key the agent reads";
        return out;
    }
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        out.problem = "it has no private key";
        return out;
    }
    text.remove_prefix(start);
    out = text.substr(0, kOpenSshBegin.size()) == kOpenSshBegin ? load_openssh_key(text)
                                                                : load_pem_key(text);
    ERR_clear_error();
    return out;
}

}  // namespace ferrolith::cli::ssh
