/*
 * Makes a page's message fit for a dialog in three passes: invalid UTF-8 is replaced, overlong
 * words are shortened, then the whole is shortened. Cleaning comes first because the later passes
 * find characters by their lead bytes. Lengths are therefore counted in code points, not bytes.
 */
#include "lib/dialog_text.h"

#include <vector>

namespace ferrolith {

namespace {

// The text with every byte that does not start or continue a valid character as U+FFFD.
std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a stray continuation
        // byte or an impossible lead.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (ok && len > 1 && c < 0xC2) ok = false;  // overlong two-byte forms
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            // Only one byte is skipped, so decoding picks up again at the next valid character: E2
            // 82 followed by "a" becomes two U+FFFD and then "a".
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// Byte offsets of the characters: any byte that is not a continuation byte starts one.
std::vector<std::size_t> starts(std::string_view text) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
    }
    return at;
}

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

std::string shorten_middle(std::string_view text, std::size_t max_chars) {
    const auto at = starts(text);
    if (at.size() <= max_chars) return std::string(text);
    if (max_chars == 0) return {};
    const std::size_t keep = max_chars - 1;  // one place for the ellipsis
    // The head gets the odd place: with `max_chars` 6, keep is 5, head 3 and tail 2, so "abcdefgh"
    // becomes "abc…gh".
    const std::size_t head = (keep + 1) / 2;
    const std::size_t tail = keep - head;
    std::string out(text.substr(0, at[head]));
    out += "\xE2\x80\xA6";
    out += text.substr(at[at.size() - tail]);
    return out;
}

std::string dialog_message(std::string_view message, std::size_t max_word, std::size_t max_total) {
    const std::string text = valid_utf8(message);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        const bool space = is_space(text[i]);
        while (j < text.size() && is_space(text[j]) == space) ++j;
        const std::string_view run(text.data() + i, j - i);
        // White space is copied unchanged, so line breaks survive; only the bound on the whole can
        // cut it.
        out += space ? std::string(run) : shorten_middle(run, max_word);
        i = j;
    }
    return shorten_middle(out, max_total);
}

}  // namespace ferrolith
