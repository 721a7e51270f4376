// base64url (RFC 4648 section 5) as the vault document writes it: no trailing "=" on output;
// input with or without trailing "=" is accepted.
#pragma once

#include "lib/secure_memory.h"

#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::cli {

// The bytes, or nothing when the text is not base64url.
std::optional<SecureBytes> base64url_decode(std::string_view text);
std::string base64url_encode(const std::uint8_t* data, std::size_t size);

}  // namespace ferrolith::cli
