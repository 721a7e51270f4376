// The Unicode operations the vault's rules name: NFKC for the master password, and the
// locale-independent case mappings of one-time-code seeds and of search.
#pragma once

#include "lib/secure_memory.h"

#include <string>
#include <string_view>

namespace ferrolith::cli {

// NFKC of UTF-8 text (malformed sequences become U+FFFD first).
SecureString nfkc(std::string_view utf8);
// Full default case mappings (so "ß" upper-cases to "SS").
SecureString to_upper(std::string_view utf8);
SecureString to_lower(std::string_view utf8);

}  // namespace ferrolith::cli
