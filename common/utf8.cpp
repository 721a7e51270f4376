/*
 * Decodes UTF-8 by hand, one character at a time; checking and repairing walk the text with the
 * same decoder, so they agree on what is well formed.
 */
#include "common/utf8.h"

#include <cstdint>

namespace ferrolith::utf8 {

// `at` must be less than text.size(), since the lead byte is read before any length check.
std::size_t char_length(std::string_view text, std::size_t at) {
    auto c = static_cast<unsigned char>(text[at]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || at + len > text.size()) return 0;
    // The mask keeps the lead byte's payload bits: E2 82 AC has length 3, so 0x0F leaves 0x2, and
    // the loop builds 0x82, then 0x20AC.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto d = static_cast<unsigned char>(text[at + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Indexed by length; C0 80 decodes to 0, below 0x80, so it is refused as overlong.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = char_length(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = char_length(text, i);
        if (len == 0) {
            out.append("\xEF\xBF\xBD");
            // Stepping one byte lets a good character right after a broken lead byte survive; a
            // cut-off E2 82 yields two replacements.
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace ferrolith::utf8
