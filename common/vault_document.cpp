#include "common/vault_document.h"

#include "common/codec.h"
#include "common/json_text.h"
#include "vault_format.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

namespace ferrolith {

namespace {

using nlohmann::json;

enum class Kind { String, Number, Object, Array, Boolean, Null };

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
        case Kind::Null:
            return "null";
    }
    return "";
}

// Longer strings are never compared, only measured: no rule needs more of them.
constexpr std::size_t kKeptStringBytes = 1024;

// What the rules need to know of one member of a checked object.
struct Member {
    Kind kind = Kind::Null;
    json number;             // numbers
    std::size_t length = 0;  // strings
    bool base64url = false;  // strings: every character in the alphabet
    std::string text;        // strings up to kKeptStringBytes
};

Member member_of(Kind kind) {
    Member m;
    m.kind = kind;
    return m;
}

using Members = std::map<std::string, Member, std::less<>>;

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

std::optional<std::string> need(const Members& m, const std::string& path, const char* name,
                                Kind k) {
    auto it = m.find(name);
    std::string where = path + "." + name;
    if (it == m.end()) return where + " is missing";
    if (it->second.kind != k) return where + " must be " + kind_name(k);
    return std::nullopt;
}

// Encoded bytes (`decodable`) cannot have a length of 4k+1; ids are opaque names in the
// same alphabet and may have any length.
std::optional<std::string> need_base64url(const Members& m, const std::string& path,
                                          const char* name, std::size_t min, std::size_t max,
                                          bool decodable = true) {
    if (auto e = need(m, path, name, Kind::String)) return e;
    const Member& s = m.find(name)->second;
    bool ok =
        s.base64url && !(decodable && s.length % 4 == 1) && s.length >= min && s.length <= max;
    if (ok) return std::nullopt;
    std::string where = path + "." + name + " must be base64url of ";
    if (min == max) return where + std::to_string(min) + " characters";
    if (max == kUnbounded) return where + "at least " + std::to_string(min) + " characters";
    return where + std::to_string(min) + " to " + std::to_string(max) + " characters";
}

std::optional<uint64_t> whole_number(const json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return uint64_t(v.get<int64_t>());
    return std::nullopt;
}

std::optional<std::string> need_whole(const Members& m, const std::string& path, const char* name,
                                      uint64_t min, uint64_t max,
                                      const char* range_text = nullptr) {
    if (auto e = need(m, path, name, Kind::Number)) return e;
    auto n = whole_number(m.find(name)->second.number);
    if (n && *n >= min && *n <= max) return std::nullopt;
    return path + "." + name + " must be a whole number from " +
           (range_text ? std::string(range_text)
                       : std::to_string(min) + " to " + std::to_string(max));
}

// What an object is, by where it sits; it decides the rules checked when it closes.
enum class Role { Body, Vault, Header, Kdf, Envelope, Records, Record, Other };

struct Frame {
    Role role;
    bool object;
    std::string path;
    std::set<std::string, std::less<>> names;  // objects: names seen, for repeats
    Members members;                           // checked objects: what the rules look at
    std::size_t next_index = 0;                // arrays: index of the next element
    std::string pending;                       // objects: the name whose value comes next
    // Envelopes: the ciphertext's length in characters.
    std::size_t ct_min = 0, ct_max = kUnbounded;
};

// A 12-byte nonce (16 characters) and a ciphertext holding at least the 16-byte tag.
std::optional<std::string> check_envelope(const Frame& f) {
    constexpr std::size_t nonce = vault_format::kNonceChars;
    if (auto e = need_base64url(f.members, f.path, "iv", nonce, nonce)) return e;
    if (auto e = need_base64url(f.members, f.path, "ct", f.ct_min, f.ct_max)) return e;
    return need(f.members, f.path, "v", Kind::Number);
}

std::optional<std::string> check_kdf(const Frame& f) {
    const Members& m = f.members;
    const std::string& k = f.path;
    if (auto e = need(m, k, "alg", Kind::String)) return e;
    if (m.find("alg")->second.text != vault_format::kKdfAlgorithm)
        return k + ".alg must be \"" + std::string(vault_format::kKdfAlgorithm) + "\"";
    // Argon2's own ranges (RFC 9106): at least one pass, 1 to 2^24-1 lanes, at least 8 KiB
    // of memory per lane; all fit 32 bits.
    if (auto e = need_whole(m, k, "t", 1, 0xFFFFFFFF)) return e;
    if (auto e = need_whole(m, k, "p", 1, vault_format::kMaxLanes)) return e;
    uint64_t lanes = *whole_number(m.find("p")->second.number);
    if (auto e = need_whole(m, k, "m", 8 * lanes, 0xFFFFFFFF, "8 * p to 4294967295")) return e;
    // What a device will spend on a header it did not choose: a vault beyond it is one no
    // device opens, so it is not stored for them either.
    uint64_t passes = *whole_number(m.find("t")->second.number);
    uint64_t memory = *whole_number(m.find("m")->second.number);
    if (memory > vault_format::kMaxMemoryKib || passes > vault_format::kMaxPasses ||
        passes * memory > vault_format::kMaxWorkKib)
        return k + " asks for more key-derivation work than any device will do";
    // 8 to 128 bytes of salt.
    return need_base64url(m, k, "salt", vault_format::kMinSaltChars, vault_format::kMaxSaltChars);
}

std::optional<std::string> check_header(const Frame& f) {
    const Members& m = f.members;
    const std::string& h = f.path;
    if (auto e = need(m, h, "version", Kind::Number)) return e;
    if (auto e = need(m, h, "account", Kind::String)) return e;
    if (auto e = need(m, h, "kdf", Kind::Object)) return e;
    // The vault key's 32 bytes and the tag: 48 bytes, 64 characters (checked as it closed).
    if (auto e = need(m, h, "wrappedVaultKey", Kind::Object)) return e;
    return need(m, h, "createdAt", Kind::Number);
}

std::optional<std::string> check_record(const Frame& f) {
    const Members& m = f.members;
    const std::string& p = f.path;
    if (auto e = need_base64url(m, p, "id", vault_format::kMinIdChars, vault_format::kMaxIdChars,
                                /*decodable=*/false))
        return e;
    if (auto e = need(m, p, "type", Kind::String)) return e;
    if (auto e = need(m, p, "cipher", Kind::Object)) return e;
    if (auto e = need(m, p, "updatedAt", Kind::Number)) return e;
    if (m.count("deleted")) return need(m, p, "deleted", Kind::Boolean);
    return std::nullopt;
}

std::optional<std::string> check_vault(const Frame& f) {
    if (auto e = need(f.members, f.path, "header", Kind::Object)) return e;
    if (auto e = need(f.members, f.path, "records", Kind::Array)) return e;
    return need(f.members, f.path, "folders", Kind::Array);
}

// The SAX handler: keeps one frame per open object or array.
class Reader {
public:
    bool null() { return scalar(member_of(Kind::Null)); }
    bool boolean(bool v) {
        Member m = member_of(Kind::Boolean);
        m.number = v;
        return scalar(std::move(m));
    }
    bool number_integer(json::number_integer_t v) { return number(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return number(json(v)); }
    bool number_float(json::number_float_t v, const std::string&) { return number(json(v)); }
    bool string(json::string_t& v) {
        Member m = member_of(Kind::String);
        m.length = v.size();
        m.base64url = codec::is_base64url(v);
        if (body_field() || v.size() <= kKeptStringBytes) m.text = std::move(v);
        return scalar(std::move(m));
    }
    bool binary(json::binary_t&) { return syntax("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(true); }
    bool key(json::string_t& name) {
        Frame& f = stack_.back();
        if (f.names.count(name)) return syntax(json_text::duplicate_member_text(name));
        if (f.names.size() >= kMaxMembers) {
            return syntax("an object has more than " + std::to_string(kMaxMembers) + " members");
        }
        f.names.insert(name);
        f.pending = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) {
        return syntax(json_text::parse_error_text(position, e));
    }

    const std::string& error() const { return error_; }
    const std::string& vault_error() const { return vault_error_; }
    VaultBody& body() { return body_; }
    bool saw_vault() const { return saw_vault_; }
    std::string& account() { return account_; }

private:
    bool syntax(std::string message) { return fail("Request body is not valid JSON: " + message); }
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }
    // A vault that breaks the shape rules is noted and read on: the body may still be
    // malformed JSON, and its other members are checked first.
    bool shape(std::string message) {
        if (vault_error_.empty()) vault_error_ = std::move(message);
        return true;
    }

    bool body_field() const { return stack_.size() == 1 && stack_.back().role == Role::Body; }

    bool number(json v) {
        Member m = member_of(Kind::Number);
        m.number = std::move(v);
        return scalar(std::move(m));
    }

    // The role and path of a value about to start inside the innermost open frame.
    std::pair<Role, std::string> child_of(bool object) const {
        if (stack_.empty()) return {object ? Role::Body : Role::Other, ""};
        const Frame& f = stack_.back();
        if (!f.object) {
            std::string path = f.path + "[" + std::to_string(f.next_index) + "]";
            return {f.role == Role::Records && object ? Role::Record : Role::Other, path};
        }
        const std::string& n = f.pending;
        std::string path = f.role == Role::Body ? n : f.path + "." + n;
        auto is = [&](Role parent, const char* name) { return f.role == parent && n == name; };
        if (is(Role::Body, "vault") && object) return {Role::Vault, path};
        if (is(Role::Vault, "records") && !object) return {Role::Records, path};
        if (is(Role::Vault, "header") && object) return {Role::Header, path};
        if (is(Role::Header, "kdf") && object) return {Role::Kdf, path};
        if ((is(Role::Header, "wrappedVaultKey") || is(Role::Record, "cipher")) && object)
            return {Role::Envelope, path};
        return {Role::Other, path};
    }

    // Records what a finished value was in the frame it belongs to.
    bool place(Member m) {
        if (stack_.empty()) return true;
        Frame& f = stack_.back();
        if (!f.object) {
            if (f.role == Role::Records && m.kind != Kind::Object) {
                shape(f.path + "[" + std::to_string(f.next_index) + "] must be an object");
            }
            ++f.next_index;
            return true;
        }
        if (f.role == Role::Body) {
            if (f.pending == "vault") {
                saw_vault_ = true;
                if (m.kind != Kind::Object) return shape("vault must be an object");
                return true;
            }
            if (m.kind == Kind::String) {
                body_.fields[f.pending] = std::move(m.text);
            } else if (m.kind == Kind::Number || m.kind == Kind::Boolean) {
                body_.fields[f.pending] = std::move(m.number);
            } else if (m.kind == Kind::Null) {
                body_.fields[f.pending] = nullptr;
            }
            // Nested values outside the vault are read past: no body member holds one.
            return true;
        }
        if (f.role != Role::Other) f.members[f.pending] = std::move(m);
        return true;
    }

    bool scalar(Member m) {
        if (stack_.empty()) return fail("Request body must be a JSON object");
        return place(std::move(m));
    }

    bool open(bool object) {
        if (stack_.empty() && !object) return fail("Request body must be a JSON object");
        if (stack_.size() >= json_text::kMaxDepth)
            return syntax("nested deeper than " + std::to_string(json_text::kMaxDepth) + " levels");
        auto [role, path] = child_of(object);
        Frame f;
        f.role = role;
        f.object = object;
        f.path = std::move(path);
        if (role == Role::Envelope) {
            bool wrapped_key = stack_.back().role == Role::Header;
            f.ct_min = wrapped_key ? vault_format::kWrappedKeyChars : vault_format::kMinCipherChars;
            f.ct_max = wrapped_key ? vault_format::kWrappedKeyChars : kUnbounded;
        }
        stack_.push_back(std::move(f));
        return true;
    }

    bool close() {
        Frame& f = stack_.back();
        std::optional<std::string> e;
        switch (f.role) {
            case Role::Vault:
                e = check_vault(f);
                break;
            case Role::Header:
                e = check_header(f);
                if (!e) account_ = f.members.find("account")->second.text;
                break;
            case Role::Kdf:
                e = check_kdf(f);
                break;
            case Role::Envelope:
                e = check_envelope(f);
                break;
            case Role::Record:
                e = check_record(f);
                if (!e) e = note_record_id(f);
                break;
            case Role::Body:
            case Role::Records:
            case Role::Other:
                break;
        }
        if (e) shape(*e);
        Member done = member_of(f.object ? Kind::Object : Kind::Array);
        stack_.pop_back();
        return place(std::move(done));
    }

    // A document that says two things about one item cannot be merged without dropping one of
    // them; ids are at most 64 characters, so this grows with the body at most.
    std::optional<std::string> note_record_id(const Frame& f) {
        const std::string& id = f.members.find("id")->second.text;
        if (record_ids_.insert(id).second) return std::nullopt;
        return f.path + " is a second record for item " + id;
    }

    std::vector<Frame> stack_;
    std::unordered_set<std::string> record_ids_;
    std::string account_;
    VaultBody body_;
    bool saw_vault_ = false;
    std::string error_;
    std::string vault_error_;
};

}  // namespace

std::variant<VaultBody, std::string> read_vault_body(std::string_view body) {
    Reader reader;
    bool ok = json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json,
                              /*strict=*/true);
    if (!ok || !reader.error().empty()) {
        return reader.error().empty() ? std::string("Request body is not valid JSON")
                                      : reader.error();
    }
    VaultBody out = std::move(reader.body());
    out.vault_error = reader.vault_error();
    if (reader.saw_vault() && out.vault_error.empty()) {
        // The text is valid JSON by now, so the raw member scan finds what the pass checked.
        auto text = json_text::member_text(body, "vault");
        auto header = text ? json_text::member_text(*text, "header") : std::nullopt;
        auto kdf = header ? json_text::member_text(*header, "kdf") : std::nullopt;
        if (!kdf) return std::string("vault.header.kdf is missing");
        out.vault = CheckedVault{*text, *kdf, std::move(reader.account())};
    }
    return out;
}

std::optional<std::string> accept_vault(const CheckedVault& vault, std::string_view account) {
    if (vault.account != account) return std::string(kOtherAccountText);
    return std::nullopt;
}

std::optional<std::string> check_vault_document(std::string_view vault_text,
                                                std::string_view account) {
    std::string text = "{\"vault\":" + std::string(vault_text) + "}";
    auto read = read_vault_body(text);
    if (auto* error = std::get_if<std::string>(&read)) {
        // The text is the document alone, not a request: say so.
        constexpr std::string_view kBody = "Request body is not valid JSON: ";
        if (std::string_view(*error).substr(0, kBody.size()) == kBody)
            return "vault is not read as JSON: " + error->substr(kBody.size());
        return *error;
    }
    const auto& body = std::get<VaultBody>(read);
    if (!body.vault_error.empty()) return body.vault_error;
    if (!body.vault) return std::string("vault is missing");
    return accept_vault(*body.vault, account);
}

}  // namespace ferrolith
