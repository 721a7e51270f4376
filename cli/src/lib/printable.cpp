#include "lib/printable.h"

namespace ferrolith::cli {

std::string printable(std::string_view text, std::size_t max_bytes) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < max_bytes; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080..U+009F: "\xc2\x80".."\xc2\x9f" in UTF-8.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out.push_back('?');
            ++i;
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
