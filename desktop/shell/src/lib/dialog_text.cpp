/*
 * Repairs the message's UTF-8, splits it into alternating runs of white space and other text, cuts
 * the middle out of long words, then puts the joined result through the same cut.
 */
#include "lib/dialog_text.h"

#include "common/utf8.h"

#include <vector>

namespace ferrolith {

namespace {

// Byte offsets where code points begin; continuation bytes (10xxxxxx) are skipped, so the size is
// the character count.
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
    // An odd place goes to the head: for 6, keep is 5, so "abcdefgh" becomes "abc…gh".
    const std::size_t head = (keep + 1) / 2;
    const std::size_t tail = keep - head;
    std::string out(text.substr(0, at[head]));
    out += "\xE2\x80\xA6";
    out += text.substr(at[at.size() - tail]);
    return out;
}

std::string dialog_message(std::string_view message, std::size_t max_word, std::size_t max_total) {
    const std::string text = utf8::repaired(message);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        // White space here is ASCII, so a run never ends inside a multi-byte character.
        const bool space = is_space(text[i]);
        while (j < text.size() && is_space(text[j]) == space) ++j;
        const std::string_view run(text.data() + i, j - i);
        // White space is copied at any length; only the final cut bounds it.
        out += space ? std::string(run) : shorten_middle(run, max_word);
        i = j;
    }
    return shorten_middle(out, max_total);
}

}  // namespace ferrolith
