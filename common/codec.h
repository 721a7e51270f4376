// Byte codecs shared by the server, the command line and the shell: base64url (the vault
// document's encoding, no "=" written), standard base64 (key files), hex and percent-decoding.
// Every function writes into a container the caller owns, so that the command line can decode
// secrets straight into its wiped memory: `Out` is any container of char or byte values with
// size(), resize() and data() (std::string, std::vector<std::uint8_t>, SecureBytes, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::codec {

inline constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);

// The value of one hexadecimal digit, either case; -1 for any other character.
int hex_digit(char c);

// Whether every character is in the base64url alphabet (an empty text is).
bool is_base64url(std::string_view text);

// The byte-level cores: each writes at most the stated number of bytes to `out` and returns
// how many it wrote, or kInvalid when the text is not of its encoding.
std::size_t base64url_decode_into(std::string_view text, std::uint8_t* out);  // text.size()*3/4
// Standard alphabet with "=" padding to a multiple of four symbols; line breaks, spaces and
// tabs between symbols are skipped (key files wrap their base64).
std::size_t base64_decode_into(std::string_view text, std::uint8_t* out);  // text.size()*3/4
std::size_t hex_decode_into(std::string_view text, std::uint8_t* out);     // text.size()/2
void base64url_encode_into(const std::uint8_t* data, std::size_t size, char* out);  // (4n+2)/3
void hex_encode_into(const std::uint8_t* data, std::size_t size, char* out);        // 2n

inline constexpr std::size_t base64url_encoded_size(std::size_t n) {
    return (n * 4 + 2) / 3;
}

// How percent-escapes are read. Lenient: a "%" not followed by two hex digits stays as it is
// (URLs and form data). Strict: it makes the whole text invalid (our own secret references).
struct PercentRules {
    bool plus_is_space = false;  // application/x-www-form-urlencoded
    bool strict = false;
};
std::size_t percent_decode_into(std::string_view text, char* out, PercentRules rules);  // size()

namespace detail {

template <class Out>
std::uint8_t* bytes_of(Out& out) {
    return reinterpret_cast<std::uint8_t*>(out.data());
}

template <class Out, class Core>
bool decode(std::string_view text, Out& out, std::size_t most, Core core) {
    out.resize(most);
    std::size_t n = core(text, bytes_of(out));
    if (n == kInvalid) {
        // What was decoded before the fault may be part of a secret.
        for (auto& b : out) b = 0;
        out.resize(0);
        return false;
    }
    out.resize(n);
    return true;
}

}  // namespace detail

// Each decoder replaces the container's content; false (and an empty container) when the
// text is not of its encoding.
template <class Out>
bool base64url_decode(std::string_view text, Out& out) {
    return detail::decode(text, out, text.size() * 3 / 4 + 1, base64url_decode_into);
}
template <class Out>
bool base64_decode(std::string_view text, Out& out) {
    return detail::decode(text, out, text.size() * 3 / 4 + 1, base64_decode_into);
}
template <class Out>
bool hex_decode(std::string_view text, Out& out) {
    return detail::decode(text, out, text.size() / 2 + 1, hex_decode_into);
}
template <class Out>
bool percent_decode(std::string_view text, Out& out, PercentRules rules = {}) {
    return detail::decode(text, out, text.size(), [rules](std::string_view t, std::uint8_t* o) {
        return percent_decode_into(t, reinterpret_cast<char*>(o), rules);
    });
}

// Each encoder replaces the container's content with the text.
template <class Out>
void base64url_encode(const void* data, std::size_t size, Out& out) {
    out.resize(base64url_encoded_size(size));
    base64url_encode_into(static_cast<const std::uint8_t*>(data), size,
                          reinterpret_cast<char*>(out.data()));
}
template <class Out>
void hex_encode(const void* data, std::size_t size, Out& out) {
    out.resize(size * 2);
    hex_encode_into(static_cast<const std::uint8_t*>(data), size,
                    reinterpret_cast<char*>(out.data()));
}

// Bytes carried in std::string, for text that holds no secret.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);
std::string hex_encode(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace ferrolith::codec
