#include "lib/printable.h"

namespace ferrolith::cli {

namespace {

// U+200E, U+200F, U+202A..U+202E and U+2066..U+2069: they reorder the text around them, so a
// name could show as another (all are three bytes in UTF-8, beginning E2 80 or E2 81).
bool is_bidi_control(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xe2) return false;
    auto b1 = static_cast<unsigned char>(text[i + 1]);
    auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b1 == 0x80) return b2 == 0x8e || b2 == 0x8f || (b2 >= 0xaa && b2 <= 0xae);
    if (b1 == 0x81) return b2 >= 0xa6 && b2 <= 0xa9;
    return false;
}

}  // namespace

std::string printable(std::string_view text, std::size_t max_bytes) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < max_bytes; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080..U+009F: "\xc2\x80".."\xc2\x9f" in UTF-8.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out.push_back('?');
            ++i;
        } else if (is_bidi_control(text, i)) {
            out.push_back('?');
            i += 2;
        } else if (c < 0x20 || c == 0x7f) {
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (out.size() >= max_bytes && text.size() > max_bytes) out += "...";
    return out;
}

}  // namespace ferrolith::cli
