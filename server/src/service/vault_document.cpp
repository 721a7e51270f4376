/*
 * Checks the shape of a parsed vault document and returns the first broken rule as a message that
 * starts with the member's path, or nullopt when all hold. The header comes first, then each
 * record, then the folders. The helpers build on need(), which proves that a member exists and has
 * the right kind, so the at() and get_ref() calls after it cannot throw. Encrypted parts are
 * checked for alphabet and length only, and members not named here are ignored.
 */
#include "service/vault_document.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ferrolith {

namespace {

using nlohmann::json;

// Number covers fractions and negatives too; where only whole numbers will do, need_whole()
// narrows it.
enum class Kind { String, Number, Object, Array, Boolean };

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::String:
            return "a string";
        case Kind::Number:
            return "a number";
        case Kind::Object:
            return "an object";
        case Kind::Array:
            return "an array";
        case Kind::Boolean:
            return "a boolean";
    }
    return "";
}

bool is_kind(const json& v, Kind k) {
    switch (k) {
        case Kind::String:
            return v.is_string();
        case Kind::Number:
            return v.is_number();
        case Kind::Object:
            return v.is_object();
        case Kind::Array:
            return v.is_array();
        case Kind::Boolean:
            return v.is_boolean();
    }
    return false;
}

// Checks that `parent[name]` exists with the given kind; returns the reason otherwise.
std::optional<std::string> need(const json& parent, const std::string& path, const char* name,
                                Kind k) {
    // `parent` must already be known to be an object: for any other kind find() gives end(), and
    // the message would wrongly say that the member is missing.
    auto it = parent.find(name);
    std::string where = path + "." + name;
    if (it == parent.end()) return where + " is missing";
    if (!is_kind(*it, k)) return where + " must be " + kind_name(k);
    return std::nullopt;
}

// Encoded bytes (`decodable`) cannot have a length of 4k+1; ids are opaque names in the
// same alphabet and may have any length.
bool is_base64url(std::string_view s, bool decodable) {
    // Of 5 characters the first four give 3 bytes and the fifth holds only 6 bits, too few for
    // another byte.
    if (decodable && s.size() % 4 == 1) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// Checks that `parent[name]` is base64url text of `min` to `max` characters.
std::optional<std::string> need_base64url(const json& parent, const std::string& path,
                                          const char* name, std::size_t min, std::size_t max,
                                          bool decodable = true) {
    // An empty string passes the alphabet test, so it is `min` that keeps it out.
    if (auto e = need(parent, path, name, Kind::String)) return e;
    const auto& text = parent.at(name).get_ref<const std::string&>();
    if (is_base64url(text, decodable) && text.size() >= min && text.size() <= max)
        return std::nullopt;
    std::string where = path + "." + name + " must be base64url of ";
    if (min == max) return where + std::to_string(min) + " characters";
    if (max == kUnbounded) return where + "at least " + std::to_string(min) + " characters";
    return where + std::to_string(min) + " to " + std::to_string(max) + " characters";
}

// Checks that `parent[name]` is a whole number from `min` to `max`.
std::optional<std::string> need_whole(const json& parent, const std::string& path, const char* name,
                                      uint64_t min, uint64_t max,
                                      const char* range_text = nullptr) {
    if (auto e = need(parent, path, name, Kind::Number)) return e;
    const json& v = parent.at(name);
    // A json integer may be held as signed or unsigned, so both are handled. The sign is tested
    // before the cast, or -1 would turn into 2^64-1 and pass as huge. Fractions are refused, even
    // 3.0, as are integers too large for 64 bits, which the parser keeps as floating point.
    bool ok = v.is_number_unsigned()
                  ? v.get<uint64_t>() >= min && v.get<uint64_t>() <= max
                  : v.is_number_integer() && v.get<int64_t>() >= 0 &&
                        uint64_t(v.get<int64_t>()) >= min && uint64_t(v.get<int64_t>()) <= max;
    if (ok) return std::nullopt;
    // `range_text` replaces the numbers where a bound depends on another member, so that the
    // message shows the rule.
    return path + "." + name + " must be a whole number from " +
           (range_text ? std::string(range_text)
                       : std::to_string(min) + " to " + std::to_string(max));
}

// A 12-byte nonce (16 characters) and a ciphertext holding at least the 16-byte tag
// (22 characters); `ct_chars` pins the ciphertext's length where it is known.
std::optional<std::string> check_envelope(const json& parent, const std::string& path,
                                          const char* name, std::size_t ct_min = 22,
                                          std::size_t ct_max = kUnbounded) {
    if (auto e = need(parent, path, name, Kind::Object)) return e;
    const json& env = parent.at(name);
    std::string here = path + "." + name;
    if (auto e = need_base64url(env, here, "iv", 16, 16)) return e;
    if (auto e = need_base64url(env, here, "ct", ct_min, ct_max)) return e;
    // Any number will do for `v`; its value is not checked.
    if (auto e = need(env, here, "v", Kind::Number)) return e;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_vault_document(const json& vault, std::string_view account) {
    const std::string root = "vault";
    if (!vault.is_object()) return std::string("vault must be an object");

    if (auto e = need(vault, root, "header", Kind::Object)) return e;
    const json& header = vault.at("header");
    const std::string h = "vault.header";
    if (auto e = need(header, h, "version", Kind::Number)) return e;
    if (auto e = need(header, h, "account", Kind::String)) return e;
    if (auto e = need(header, h, "kdf", Kind::Object)) return e;
    const json& kdf = header.at("kdf");
    const std::string k = h + ".kdf";
    if (auto e = need(kdf, k, "alg", Kind::String)) return e;
    if (kdf.at("alg") != "argon2id") return k + ".alg must be \"argon2id\"";
    // Argon2's own ranges (RFC 9106): at least one pass, 1 to 2^24-1 lanes, at least 8 KiB
    // of memory per lane; all fit 32 bits.
    if (auto e = need_whole(kdf, k, "t", 1, 0xFFFFFFFF)) return e;
    // Checked before "m", whose lower bound is worked out from it.
    if (auto e = need_whole(kdf, k, "p", 1, 0xFFFFFF)) return e;
    uint64_t lanes = kdf.at("p").get<uint64_t>();
    // With 4 lanes the least memory is 32 KiB. The product cannot overflow, as `p` was just
    // limited to 2^24-1 and eight times that still fits 32 bits.
    if (auto e = need_whole(kdf, k, "m", 8 * lanes, 0xFFFFFFFF, "8 * p to 4294967295")) return e;
    // 8 to 128 bytes of salt.
    if (auto e = need_base64url(kdf, k, "salt", 11, 171)) return e;
    // The vault key's 32 bytes and the tag: 48 bytes, 64 characters.
    if (auto e = check_envelope(header, h, "wrappedVaultKey", 64, 64)) return e;
    if (auto e = need(header, h, "createdAt", Kind::Number)) return e;
    // Compared byte for byte, so names that differ only in case or in Unicode form do not match.
    if (header.at("account").get_ref<const std::string&>() != account) {
        return std::string("vault.header.account does not match the account");
    }

    if (auto e = need(vault, root, "records", Kind::Array)) return e;
    const json& records = vault.at("records");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json& r = records[i];
        // The index leads the client to the culprit, as in "vault.records[3].id is missing";
        // checking stops at the first bad record.
        std::string p = "vault.records[" + std::to_string(i) + "]";
        if (!r.is_object()) return p + " must be an object";
        if (auto e = need_base64url(r, p, "id", 1, 64, /*decodable=*/false)) return e;
        if (auto e = need(r, p, "type", Kind::String)) return e;
        if (auto e = check_envelope(r, p, "cipher")) return e;
        if (auto e = need(r, p, "updatedAt", Kind::Number)) return e;
        // The member may be left out, but when present it must be a boolean: even null is refused.
        if (r.contains("deleted")) {
            if (auto e = need(r, p, "deleted", Kind::Boolean)) return e;
        }
    }

    // Only the kind is checked; the array may be empty and its entries are not looked at.
    if (auto e = need(vault, root, "folders", Kind::Array)) return e;
    return std::nullopt;
}

}  // namespace ferrolith
