// Reading an "otpauth://" key URI the way the window does: the URL is parsed by the rules of
// the WHATWG URL Standard for a non-special scheme, the query as form data, and the numbers as
// JavaScript's Number() reads text.
#pragma once

#include "lib/secure_memory.h"

#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::cli {

enum class OtpAlgorithm { kSha1, kSha256, kSha512 };

struct OtpParams {
    SecureString secret;
    OtpAlgorithm algorithm = OtpAlgorithm::kSha1;
    // NaN when the URI's text is not a number; checked by the caller.
    double digits = 6;
    double period = 30;
};

// Whether the text begins with "otpauth://" (any case): then it is a link or nothing.
bool has_otpauth_scheme(std::string_view text);
// Nothing when the text does not begin with "otpauth://" (any case), does not parse as a URL,
// is of another type than "totp" (such as "hotp"), or has no non-empty "secret".
std::optional<OtpParams> parse_otpauth_uri(std::string_view text);

// JavaScript's Number(text): NaN for text that is not a number.
double js_number(std::string_view text);

}  // namespace ferrolith::cli
