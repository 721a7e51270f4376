/*
 * Turns base64url, standard base64, hex and percent-escaped text into bytes, and bytes into
 * base64url and hex text. The functions ending in _into work on raw pointers and do not check the
 * room at `out`, so the caller must provide it; the container templates in codec.h size the
 * buffer, call them and cut it to the returned count. Decoders write while they read, so after
 * kInvalid the buffer may hold a partial result, which those templates wipe. The string overloads
 * at the end go through the same templates.
 */
#include "common/codec.h"

namespace ferrolith::codec {

namespace {

// A symbol's position is its 6-bit value. Both base64 alphabets share the first 62, so DecodeTable
// takes only the last two as arguments.
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHex[] = "0123456789abcdef";

// The value of each byte in one alphabet, -1 outside it.
struct DecodeTable {
    // Explicitly signed, because plain char is unsigned on some platforms and could not hold -1.
    signed char value[256];
    constexpr DecodeTable(char c62, char c63) : value{} {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 62; ++i)
            value[static_cast<unsigned char>(kBase64Url[i])] = static_cast<signed char>(i);
        value[static_cast<unsigned char>(c62)] = 62;
        value[static_cast<unsigned char>(c63)] = 63;
    }
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    int operator[](char c) const { return value[static_cast<unsigned char>(c)]; }
};
constexpr DecodeTable kUrlTable('-', '_');
constexpr DecodeTable kStandardTable('+', '/');

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Looks at characters only: "=" is refused here although the decoder drops it at the end, and a
// length that cannot be decoded, such as one character, passes.
bool is_base64url(std::string_view text) {
    for (char c : text) {
        if (kUrlTable[c] < 0) return false;
    }
    return true;
}

std::size_t base64url_decode_into(std::string_view text, std::uint8_t* out) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Four characters carry three bytes; one left over carries none.
    if (text.size() % 4 == 1) return kInvalid;
    std::size_t n = 0;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = kUrlTable[c];
        if (v < 0) return kInvalid;
        // At most 6 bits are waiting when 6 more arrive, so 16 bits are enough and the mask only
        // drops bits already written. For "TW" the values 19 and 22 make 1238 in 12 bits; shifted
        // right by 4 that gives 77, the byte "M".
        buffer = ((buffer << 6) | static_cast<unsigned>(v)) & 0xffffu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<std::uint8_t>((buffer >> bits) & 0xffu);
        }
    }
    return n;
}

std::size_t base64_decode_into(std::string_view text, std::uint8_t* out) {
    std::size_t n = 0, padding = 0, symbols = 0;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (is_space(c)) continue;
        ++symbols;
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = kStandardTable[c];
        // Once a "=" was seen, only more padding or white space may follow.
        if (v < 0 || padding > 0) return kInvalid;
        buffer = ((buffer << 6) | static_cast<unsigned>(v)) & 0xffffu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<std::uint8_t>((buffer >> bits) & 0xffu);
        }
    }
    // White space is not counted, padding is. "TWE=" has four symbols and gives two bytes; "TQ"
    // without its padding is refused, and so is "A===" with three.
    if (symbols % 4 != 0 || padding > 2) return kInvalid;
    return n;
}

std::size_t hex_decode_into(std::string_view text, std::uint8_t* out) {
    if (text.size() % 2 != 0) return kInvalid;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return kInvalid;
        out[i / 2] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return text.size() / 2;
}

void base64url_encode_into(const std::uint8_t* data, std::size_t size, char* out) {
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = ((buffer << 8) | data[i]) & 0xffffu;
        bits += 8;
        // Runs twice when 4 bits were waiting, since 4 + 8 = 12 bits make two symbols; this
        // happens on every third byte.
        while (bits >= 6) {
            bits -= 6;
            *out++ = kBase64Url[(buffer >> bits) & 0x3fu];
        }
    }
    // Fills the last symbol with zero bits on the right. The single byte 77 gives "T" and leaves
    // the bits 01, which become 16, "Q"; no "=" is added.
    if (bits > 0) *out = kBase64Url[(buffer << (6 - bits)) & 0x3fu];
}

void hex_encode_into(const std::uint8_t* data, std::size_t size, char* out) {
    for (std::size_t i = 0; i < size; ++i) {
        *out++ = kHex[data[i] >> 4];
        *out++ = kHex[data[i] & 15];
    }
}

// An escape turns three characters into one and nothing grows, so text.size() bytes of room are
// enough.
std::size_t percent_decode_into(std::string_view text, char* out, PercentRules rules) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Tests the character as it stands in the text, so an escaped plus, "%2B", still comes out
        // as "+".
        if (c == '+' && rules.plus_is_space) {
            out[n++] = ' ';
            continue;
        }
        if (c != '%') {
            out[n++] = c;
            continue;
        }
        // Both digits must lie inside the text. In "a%4" the "%" is at 1 and 1 + 2 is not below 3,
        // so the escape counts as broken: kept as it is, or refused when strict.
        int hi = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            if (rules.strict) return kInvalid;
            out[n++] = c;
            continue;
        }
        out[n++] = static_cast<char>(hi * 16 + lo);
        // Steps over the two digits; the loop's own increment steps over the "%".
        i += 2;
    }
    return n;
}

std::string base64url_encode(std::string_view bytes) {
    std::string out;
    base64url_encode(bytes.data(), bytes.size(), out);
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    std::string out;
    if (!base64url_decode(text, out)) return std::nullopt;
    return out;
}

std::string hex_encode(std::string_view bytes) {
    std::string out;
    hex_encode(bytes.data(), bytes.size(), out);
    return out;
}

// Empty text is valid and gives an empty string, so callers must tell that apart from nullopt.
std::optional<std::string> hex_decode(std::string_view text) {
    std::string out;
    if (!hex_decode(text, out)) return std::nullopt;
    return out;
}

}  // namespace ferrolith::codec
