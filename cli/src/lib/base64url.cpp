/*
 * Converts between bytes and base64url text by moving bits through a small buffer, six at a time
 * on the text side and eight on the byte side. Both directions share one alphabet, from which the
 * decode table is built at compile time.
 */
#include "lib/base64url.h"

namespace ferrolith::cli {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Value of each byte in the alphabet, -1 for bytes outside it.
struct DecodeTable {
    signed char value[256];
    constexpr DecodeTable() : value{} {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr DecodeTable kDecode;

}  // namespace

std::optional<SecureBytes> base64url_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A lone last character carries 6 bits, too few for a byte, so lengths such as 5 are refused.
    if (text.size() % 4 == 1) return std::nullopt;
    SecureBytes out(text.size() * 3 / 4);
    std::size_t n = 0;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = kDecode.value[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        buffer = ((buffer << 6) | static_cast<unsigned>(v)) & 0xffffu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<std::uint8_t>((buffer >> bits) & 0xffu);
        }
    }
    out.resize(n);
    return out;
}

std::string base64url_encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size * 4 + 2) / 3);
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = ((buffer << 8) | data[i]) & 0xffffu;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(buffer >> bits) & 0x3fu]);
        }
    }
    // Pads the leftover bits with zeros on the right: one byte leaves 2 bits, shifted by 4 into
    // the second character.
    if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3fu]);
    return out;
}

}  // namespace ferrolith::cli
