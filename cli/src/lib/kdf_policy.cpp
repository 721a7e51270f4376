/*
 * Turns the `kdf` object sent by a server into settings for the key derivation, or throws a
 * VaultError that says what was refused. checked_kdf reads the costs through whole, tests the
 * floor first and the ceilings after it, then the lanes and the salt. That order matters, because
 * the floor test also establishes that t and m hold values, which the later checks dereference.
 */
#include "lib/kdf_policy.h"

#include "common/codec.h"
#include "lib/errors.h"

namespace ferrolith::cli {

namespace {

// A whole JSON number within [low, high], else nothing.
std::optional<std::uint64_t> whole(const Json& kdf, const char* key, std::uint64_t high) {
    auto it = kdf.find(key);
    if (it == kdf.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        std::uint64_t v = it->get<std::uint64_t>();
        return v <= high ? std::optional(v) : std::nullopt;
    }
    if (it->is_number_integer()) {
        std::int64_t v = it->get<std::int64_t>();
        return v >= 0 && static_cast<std::uint64_t>(v) <= high ? std::optional(v) : std::nullopt;
    }
    if (it->is_number_float()) {
        double v = it->get<double>();
        // The range test stands before the cast because converting an out-of-range double to an
        // integer is undefined; NaN fails it too. 3.0 is taken as 3, while 3.5 differs from its
        // truncated value and gives nothing.
        if (v >= 0 && v <= static_cast<double>(high) &&
            v == static_cast<double>(static_cast<std::uint64_t>(v))) {
            return static_cast<std::uint64_t>(v);
        }
    }
    return std::nullopt;
}

std::string describe(const Json& kdf) {
    auto text = [&](const char* key) {
        auto it = kdf.find(key);
        if (it == kdf.end()) return std::string("none");
        // Escaping to ASCII and replacing bad UTF-8 keeps dump from throwing on odd server text,
        // and the cut at 24 bytes cannot split a character.
        std::string s = it->dump(-1, ' ', true, Json::error_handler_t::replace);
        return s.size() > 24 ? s.substr(0, 24) + "..." : s;
    };
    return "alg " + text("alg") + ", t " + text("t") + ", m " + text("m") + " KiB";
}

}  // namespace

KdfSettings checked_kdf(const Json& kdf) {
    if (!kdf.is_object()) throw VaultError("The server sent no key-derivation settings.");
    auto alg = kdf.find("alg");
    std::optional<std::uint64_t> t = whole(kdf, "t", UINT32_MAX);
    std::optional<std::uint64_t> m = whole(kdf, "m", UINT32_MAX);
    bool floor_met = alg != kdf.end() && alg->is_string() &&
                     alg->get<std::string>() == vault_format::kKdfAlgorithm && t &&
                     *t >= kMinPasses && m && *m >= kMinMemoryKib;
    if (!floor_met) {
        throw VaultError("The server asked for weak key-derivation settings (" + describe(kdf) +
                         "); at least " + std::string(vault_format::kKdfAlgorithm) + " with t " +
                         std::to_string(kMinPasses) + " and m " + std::to_string(kMinMemoryKib) +
                         " KiB is required, so nothing was derived or sent.");
    }
    if (*m > kMaxMemoryKib) {
        throw VaultError(
            "The vault asks for more than 1 GiB of memory to derive its key; refused.");
    }
    // Both factors fit in 32 bits, so the 64-bit product cannot wrap around and slip under the
    // limit.
    if (*t > kMaxPasses || *t * *m > kMaxWorkKib) {
        throw VaultError("The vault asks for more key-derivation work than this program will do.");
    }
    std::optional<std::uint64_t> p = whole(kdf, "p", vault_format::kMaxLanes);
    // Argon2 needs at least 8 KiB for each lane, so p = 4 requires an m of 32 or more.
    if (!p || *p < 1 || *m < 8 * *p) {
        throw VaultError("The vault's key-derivation lanes (p) are not usable.");
    }
    auto salt_text = kdf.find("salt");
    SecureBytes salt;
    if (salt_text == kdf.end() || !salt_text->is_string() ||
        !codec::base64url_decode(salt_text->get_ref<const std::string&>(), salt)) {
        throw VaultError("The vault's key-derivation salt is not valid base64url.");
    }
    if (salt.size() < kMinSaltBytes || salt.size() > kMaxSaltBytes) {
        throw VaultError("The vault's key-derivation salt has an unusable length.");
    }
    KdfSettings settings;
    settings.costs = {static_cast<std::uint32_t>(*t), static_cast<std::uint32_t>(*m),
                      static_cast<std::uint32_t>(*p)};
    settings.salt = std::move(salt);
    return settings;
}

}  // namespace ferrolith::cli
