// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrolith::utf8 {

// The length in bytes (1 to 4) of the well-formed character that starts at text[at], or 0.
std::size_t char_length(std::string_view text, std::size_t at);

bool is_valid(std::string_view text);

// The text with every byte that does not start a well-formed character replaced by U+FFFD.
std::string repaired(std::string_view text);

}  // namespace ferrolith::utf8
