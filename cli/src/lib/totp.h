// Time-based one-time codes (HOTP, RFC 4226, with the counter of RFC 6238) from a base32 seed
// or an otpauth:// key URI, by the same rules as the window.
#pragma once

#include "lib/otpauth_uri.h"
#include "lib/secure_memory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::cli {

struct OneTimeCode {
    SecureString code;
    std::int64_t remaining = 0;
    std::int64_t period = 0;
    int digits = 0;
};

// Characters outside the base32 alphabet are skipped; lower case decodes like upper case.
SecureBytes decode_base32(std::string_view text);
// The key of a seed as people write it: base32 letters in either case, with spaces or hyphens
// between groups and '=' padding; nothing for anything else, or no whole byte.
std::optional<SecureBytes> base32_key(std::string_view text);

// digits from 1 to 10.
SecureString hotp_code(const SecureBytes& key, std::uint64_t counter, int digits,
                       OtpAlgorithm algorithm);

// Nothing when the secret's digits or period cannot give a meaningful code, or the clock is
// before 1970.
std::optional<OneTimeCode> current_totp(std::string_view text, std::int64_t now_ms);

}  // namespace ferrolith::cli
