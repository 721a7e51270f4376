// The text of a prompt the page asks the window to show: long runs without a space (a name,
// an address) shortened in the middle so the dialog stays readable, and a bound on the whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrolith {

// `text` of at most `max_chars` characters (UTF-8 code points): when longer, its start and end
// with "…" between them. Never cuts inside a character.
std::string shorten_middle(std::string_view text, std::size_t max_chars);

// The message with every run of more than `max_word` characters without white space shortened
// in the middle, and then the whole at most `max_total` characters. Invalid UTF-8 is replaced.
std::string dialog_message(std::string_view message, std::size_t max_word = 48,
                           std::size_t max_total = 600);

}  // namespace ferrolith
