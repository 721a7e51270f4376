// The OpenSSH private key format: "openssh-key-v1\0", cipher, kdf, kdf options, the number of
// keys (one), the public key, then the private section (two equal check numbers, the key,
// its comment, padding 1, 2, 3...). Only the unencrypted form can be served.
#include "common/codec.h"
#include "ssh/ssh_key.h"
#include "ssh/wire.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <cstring>

namespace ferrolith::cli::ssh {

namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr char kMagic[] = "openssh-key-v1";  // followed by its terminating zero byte

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn to_bn(std::string_view magnitude) {
    Bn bn(BN_secure_new());
    if (bn && !BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.data()),
                         static_cast<int>(magnitude.size()), bn.get())) {
        bn.reset();
    }
    return bn;
}

Pkey from_params(const char* type, OSSL_PARAM_BLD* bld) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    OSSL_PARAM_BLD_free(bld);
    if (params == nullptr) return nullptr;
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    if (ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1) {
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params);
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);  // clears the secure part holding private numbers
    return Pkey(pkey);
}

// The key's public and private halves belong together (a pasted key could mix two).
bool consistent(EVP_PKEY* pkey) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    bool ok = ctx != nullptr && EVP_PKEY_pairwise_check(ctx) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

Pkey read_ed25519(WireReader& r) {
    auto pub = r.string();
    auto secret = r.string();  // the 32-byte seed followed by the public key
    if (!pub || !secret || pub->size() != 32 || secret->size() != 64) return nullptr;
    if (std::memcmp(secret->data() + 32, pub->data(), 32) != 0) return nullptr;
    return Pkey(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(secret->data()), 32));
}

Pkey read_ecdsa(WireReader& r, std::string_view type) {
    auto curve = r.string();
    auto point = r.string();
    auto d = r.mpint();
    if (!curve || !point || !d) return nullptr;
    const char* group = nullptr;
    if (*curve == "nistp256") group = "prime256v1";
    if (*curve == "nistp384") group = "secp384r1";
    if (*curve == "nistp521") group = "secp521r1";
    if (group == nullptr || type != "ecdsa-sha2-" + std::string(*curve)) return nullptr;
    Bn priv = to_bn(*d);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    if (!priv || bld == nullptr) {
        OSSL_PARAM_BLD_free(bld);
        return nullptr;
    }
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point->data(), point->size());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
    Pkey pkey = from_params("EC", bld);
    return pkey && consistent(pkey.get()) ? std::move(pkey) : nullptr;
}

Pkey read_rsa(WireReader& r) {
    auto n = r.mpint(), e = r.mpint(), d = r.mpint(), iqmp = r.mpint(), p = r.mpint(),
         q = r.mpint();
    if (!n || !e || !d || !iqmp || !p || !q) return nullptr;
    Bn bn_n = to_bn(*n), bn_e = to_bn(*e), bn_d = to_bn(*d), bn_iqmp = to_bn(*iqmp),
       bn_p = to_bn(*p), bn_q = to_bn(*q), dp(BN_secure_new()), dq(BN_secure_new()),
       tmp(BN_secure_new());
    BN_CTX* ctx = BN_CTX_secure_new();
    // The file omits d mod (p-1) and d mod (q-1); OpenSSL wants them for the fast path.
    bool ok = bn_n && bn_e && bn_d && bn_iqmp && bn_p && bn_q && dp && dq && tmp && ctx &&
              !BN_is_zero(bn_p.get()) && !BN_is_zero(bn_q.get()) &&
              BN_sub(tmp.get(), bn_p.get(), BN_value_one()) &&
              BN_mod(dp.get(), bn_d.get(), tmp.get(), ctx) &&
              BN_sub(tmp.get(), bn_q.get(), BN_value_one()) &&
              BN_mod(dq.get(), bn_d.get(), tmp.get(), ctx);
    BN_CTX_free(ctx);
    OSSL_PARAM_BLD* bld = ok ? OSSL_PARAM_BLD_new() : nullptr;
    if (bld == nullptr) return nullptr;
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn_n.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bn_e.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, bn_d.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, bn_p.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, bn_q.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, bn_iqmp.get());
    Pkey pkey = from_params("RSA", bld);
    return pkey && consistent(pkey.get()) ? std::move(pkey) : nullptr;
}

}  // namespace

KeyLoad load_openssh_key(std::string_view text) {
    KeyLoad out;
    out.problem = "its OpenSSH private key cannot be read";
    std::size_t end = text.find(kEnd);
    if (end == std::string_view::npos) return out;
    SecureBytes raw;
    if (!codec::base64_decode(text.substr(kBegin.size(), end - kBegin.size()), raw) ||
        raw.size() < sizeof kMagic || std::memcmp(raw.data(), kMagic, sizeof kMagic) != 0) {
        return out;
    }
    WireReader r(raw.data() + sizeof kMagic, raw.size() - sizeof kMagic);
    auto cipher = r.string();
    auto kdf = r.string();
    auto kdf_options = r.string();
    auto count = r.uint32();
    if (!cipher || !kdf || !kdf_options || !count) return out;
    if (*cipher != "none" || *kdf != "none") {
        out.passphrase_protected = true;
        out.problem = "its private key is protected by a passphrase";
        return out;
    }
    if (*count != 1) {
        out.problem = "its OpenSSH file holds more than one key";
        return out;
    }
    auto public_blob = r.string();
    auto section = r.string();
    if (!public_blob || !section || r.remaining() != 0) return out;
    WireReader p(reinterpret_cast<const std::uint8_t*>(section->data()), section->size());
    auto check1 = p.uint32(), check2 = p.uint32();
    auto type = p.string();
    if (!check1 || !check2 || *check1 != *check2 || !type) return out;
    Pkey pkey;
    if (*type == "ssh-ed25519")
        pkey = read_ed25519(p);
    else if (type->substr(0, 11) == "ecdsa-sha2-")
        pkey = read_ecdsa(p, *type);
    else if (*type == "ssh-rsa")
        pkey = read_rsa(p);
    else {
        out.problem = "its key type is not Ed25519, ECDSA or RSA";
        return out;
    }
    if (!pkey || !p.string()) return out;  // the comment follows the key
    // Padding: 1, 2, 3... up to the cipher's block size.
    std::string_view pad = p.rest();
    for (std::size_t i = 0; i < pad.size(); ++i) {
        if (static_cast<unsigned char>(pad[i]) != i + 1) return out;
    }
    std::optional<SshKey> key = describe_key(std::move(pkey), &out.problem);
    if (!key) return out;
    if (key->public_blob != *public_blob) {
        out.problem = "its OpenSSH public and private parts do not match";
        return out;
    }
    out.key = std::move(key);
    out.problem.clear();
    return out;
}

}  // namespace ferrolith::cli::ssh
