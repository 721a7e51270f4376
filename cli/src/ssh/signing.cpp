#include "ssh/signing.h"

#include "ssh/wire.h"

#include <openssl/ecdsa.h>
#include <openssl/rsa.h>

#include <vector>

namespace ferrolith::cli::ssh {

namespace {

const EVP_MD* ecdsa_hash(const std::string& algorithm) {
    if (algorithm == "ecdsa-sha2-nistp256") return EVP_sha256();
    if (algorithm == "ecdsa-sha2-nistp384") return EVP_sha384();
    return EVP_sha512();
}

std::optional<std::vector<unsigned char>> digest_sign(const SshKey& key, const EVP_MD* md,
                                                      std::string_view data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    std::vector<unsigned char> sig;
    std::size_t len = 0;
    bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, &pctx, md, nullptr, key.pkey.get()) == 1;
    if (ok && key.kind == KeyKind::rsa) {
        ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    ok = ok && EVP_DigestSign(ctx, nullptr, &len, in, data.size()) == 1;
    if (ok) {
        sig.resize(len);
        ok = EVP_DigestSign(ctx, sig.data(), &len, in, data.size()) == 1;
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return sig;
}

std::string_view view(const std::vector<unsigned char>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

}  // namespace

std::optional<SecureBytes> sign(const SshKey& key, std::string_view data, std::uint32_t flags) {
    WireWriter out;
    switch (key.kind) {
        case KeyKind::ed25519: {
            auto sig = digest_sign(key, nullptr, data);
            if (!sig) return std::nullopt;
            out.string(key.algorithm);
            out.string(view(*sig));
            break;
        }
        case KeyKind::ecdsa: {
            auto der = digest_sign(key, ecdsa_hash(key.algorithm), data);
            if (!der) return std::nullopt;
            const unsigned char* p = der->data();
            ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der->size()));
            if (parsed == nullptr) return std::nullopt;
            auto magnitude = [](const BIGNUM* bn) {
                std::vector<unsigned char> b(static_cast<std::size_t>(BN_num_bytes(bn)));
                BN_bn2bin(bn, b.data());
                return b;
            };
            WireWriter inner;
            inner.mpint(view(magnitude(ECDSA_SIG_get0_r(parsed))));
            inner.mpint(view(magnitude(ECDSA_SIG_get0_s(parsed))));
            ECDSA_SIG_free(parsed);
            out.string(key.algorithm);
            out.string(as_view(inner.bytes()));
            break;
        }
        case KeyKind::rsa: {
            const EVP_MD* md = nullptr;
            const char* name = nullptr;
            if (flags & kRsaSha512) {
                md = EVP_sha512();
                name = "rsa-sha2-512";
            } else if (flags & kRsaSha256) {
                md = EVP_sha256();
                name = "rsa-sha2-256";
            } else {
                return std::nullopt;  // plain "ssh-rsa" means SHA-1
            }
            auto sig = digest_sign(key, md, data);
            if (!sig) return std::nullopt;
            out.string(name);
            out.string(view(*sig));
            break;
        }
    }
    return out.take();
}

}  // namespace ferrolith::cli::ssh
