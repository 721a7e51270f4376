/*
 * Wraps libargon2 and OpenSSL so that callers pass and receive whole buffers and never handle a
 * library context. The functions keep no state between calls and can be used in any order.
 * argon2id and aes256gcm_open return nothing when they fail, while the other functions throw
 * std::runtime_error, so a caller has to be ready for both.
 */
#include "lib/crypto.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ferrolith::cli {

namespace {

constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kMasterKeyBytes = 32;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

}  // namespace

std::optional<SecureBytes> argon2id(const SecureString& password, const SecureBytes& salt,
                                    const Argon2Costs& costs) {
    SecureBytes out(kMasterKeyBytes);
    // Threads change only the speed, never the tag.
    unsigned threads = std::max(1u, std::min(costs.p, std::thread::hardware_concurrency()));
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<uint32_t>(out.size());
    ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<uint32_t>(password.size());
    ctx.salt = const_cast<uint8_t*>(salt.data());
    ctx.saltlen = static_cast<uint32_t>(salt.size());
    ctx.t_cost = costs.t;
    ctx.m_cost = costs.m_kib;
    // Lanes go into the hash and must be exactly costs.p: with p = 4 on a machine with 2 hardware
    // threads, lanes stays 4 and only threads drops to 2.
    ctx.lanes = costs.p;
    ctx.threads = threads;
    ctx.version = ARGON2_VERSION_13;
    // The default flags don't ask the library to wipe its inputs, so the const_casts above don't
    // lead to writes into the caller's password or salt.
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    // Costs of zero, as in a default Argon2Costs, or a salt under 8 bytes are refused here.
    if (argon2id_ctx(&ctx) != ARGON2_OK) return std::nullopt;
    return out;
}

SecureBytes hkdf_sha256(const SecureBytes& key, std::string_view info, std::size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) throw std::runtime_error("HKDF is not available");
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go at once.
    EVP_KDF_free(kdf);
    if (ctx == nullptr) throw std::runtime_error("HKDF is not available");
    char digest[] = "SHA256";
    // The parameters point into key, info and digest without copying, so all three have to live
    // until the derive call. With no salt parameter HKDF uses a block of zeros as its salt.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(key.data()),
                                          key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                          info.size()),
        OSSL_PARAM_construct_end(),
    };
    SecureBytes out(length);
    int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1) throw std::runtime_error("HKDF failed");
    return out;
}

std::optional<SecureBytes> aes256gcm_open(const SecureBytes& key, const SecureBytes& iv,
                                          const SecureBytes& sealed) {
    // A sealed text of exactly 16 bytes is allowed: it is the tag of an empty plaintext.
    if (key.size() != 32 || iv.size() != 12 || sealed.size() < kTagBytes) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    std::size_t ct_size = sealed.size() - kTagBytes;
    SecureBytes out(ct_size);
    int len = 0;
    int total = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1) {
        return std::nullopt;
    }
    if (ct_size > 0) {
        if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(),
                              static_cast<int>(ct_size)) != 1) {
            return std::nullopt;
        }
        total = len;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                            const_cast<uint8_t*>(sealed.data() + ct_size)) != 1) {
        return std::nullopt;
    }
    // The tag is compared only in this call, so it must be set before, and out must not leave the
    // function until the call succeeds. A wrong key and altered data give the same empty result.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + total, &len) != 1) return std::nullopt;
    return out;
}

SecureBytes aes256gcm_seal(const SecureBytes& key, const SecureBytes& iv,
                           const SecureBytes& plaintext) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    SecureBytes out(plaintext.size() + kTagBytes);
    int len = 0;
    // The order of this chain matters: the sizes are checked before OpenSSL reads key and iv, and
    // the tag can be fetched only after the final step. A nonce must never be used twice with the
    // same key.
    if (!ctx || key.size() != 32 || iv.size() != 12 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv.data()) != 1 ||
        (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(),
                                                 static_cast<int>(plaintext.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            out.data() + plaintext.size()) != 1) {
        throw std::runtime_error("AES-GCM encryption failed");
    }
    return out;
}

SecureBytes sha256(const std::uint8_t* data, std::size_t size) {
    SecureBytes out(32);
    unsigned len = 0;
    if (EVP_Digest(data, size, out.data(), &len, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return out;
}

SecureBytes hmac(HmacHash hash, const SecureBytes& key, const std::uint8_t* data,
                 std::size_t size) {
    const EVP_MD* md = hash == HmacHash::kSha256   ? EVP_sha256()
                       : hash == HmacHash::kSha512 ? EVP_sha512()
                                                   : EVP_sha1();
    // Sized for the largest digest, then cut to the length HMAC reports: 20, 32 or 64 bytes.
    SecureBytes out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const std::uint8_t kEmpty = 0;
    const void* k = key.empty() ? &kEmpty : key.data();
    if (HMAC(md, k, static_cast<int>(key.size()), data, size, out.data(), &len) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    out.resize(len);
    return out;
}

}  // namespace ferrolith::cli
