/*
 * Turns a base32 seed or an otpauth link into the one-time code for a given moment. current_totp
 * settles the secret, digits and period, refuses values it cannot use, and gets the key through
 * base32_key, which checks the text before decode_base32 unpacks it. hotp_code then signs the
 * number of the current time step and cuts the result down to decimal digits. The functions keep
 * no state between calls.
 */
#include "lib/totp.h"

#include "lib/crypto.h"
#include "lib/unicode.h"

#include <cctype>
#include <cmath>

namespace ferrolith::cli {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kMaxDigits = 10;
// 2^53 - 1, up to which a double holds every whole number exactly, so the later cast to a 64-bit
// integer loses nothing.
constexpr double kMaxSafeInteger = 9007199254740991.0;

HmacHash hash_for(OtpAlgorithm algorithm) {
    switch (algorithm) {
        case OtpAlgorithm::kSha256:
            return HmacHash::kSha256;
        case OtpAlgorithm::kSha512:
            return HmacHash::kSha512;
        default:
            return HmacHash::kSha1;
    }
}

}  // namespace

SecureBytes decode_base32(std::string_view text) {
    SecureString upper = to_upper(text);
    SecureBytes out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : upper) {
        std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) continue;
        // Up to 7 bits wait from earlier letters and 5 join them, so 12 are enough. For "MY" the
        // values 12 and 24 make 408 in 10 bits; shifting out the low 2 gives the byte 102.
        buffer = ((buffer << 5) | static_cast<unsigned>(value)) & 0xfffu;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xffu));
        }
    }
    return out;
}

std::optional<SecureBytes> base32_key(std::string_view text) {
    for (char c : text) {
        bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
                         c == '\v' || c == '-' || c == '=';
        if (!separator &&
            kAlphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) ==
                std::string_view::npos)
            return std::nullopt;
    }
    SecureBytes key = decode_base32(text);
    if (key.empty()) return std::nullopt;
    return key;
}

SecureString hotp_code(const SecureBytes& key, std::uint64_t counter, int digits,
                       OtpAlgorithm algorithm) {
    std::uint8_t message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<std::uint8_t>(counter & 0xffu);
        counter >>= 8;
    }
    SecureBytes mac = hmac(hash_for(algorithm), key, message, sizeof message);
    // The low four bits of the last byte pick a start from 0 to 15, so the four bytes read end at
    // index 18 at the latest, inside even a 20-byte SHA-1 result.
    unsigned offset = mac.back() & 0x0fu;
    std::uint64_t value = (static_cast<std::uint64_t>(mac[offset] & 0x7fu) << 24) |
                          (static_cast<std::uint64_t>(mac[offset + 1]) << 16) |
                          (static_cast<std::uint64_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    value %= modulus;
    SecureString code(static_cast<std::size_t>(digits), '0');
    // Digits are filled in from the right over a string of zeros, so 42 with six digits becomes
    // 000042.
    for (int i = digits - 1; i >= 0 && value > 0; --i) {
        code[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return code;
}

std::optional<OneTimeCode> current_totp(std::string_view text, std::int64_t now_ms) {
    std::optional<OtpParams> parsed = parse_otpauth_uri(text);
    OtpParams params;
    if (parsed) {
        params = std::move(*parsed);
    } else if (has_otpauth_scheme(text)) {
        return std::nullopt;  // a link gives a code only as a TOTP link
    } else {
        params.secret.assign(text.data(), text.size());
    }
    double digits = params.digits;
    double period = params.period;
    // Written as a negated test so that NaN, which fails these comparisons, is refused too.
    if (!(digits >= 1 && digits <= kMaxDigits && std::floor(digits) == digits)) return std::nullopt;
    if (!(period >= 1 && period <= kMaxSafeInteger && std::floor(period) == period)) {
        return std::nullopt;
    }
    if (now_ms < 0) return std::nullopt;
    std::optional<SecureBytes> key = base32_key(params.secret);
    if (!key) return std::nullopt;
    // With a 30-second period, 59000 ms gives t = 59, step 1 and 1 second remaining; at 60000 ms
    // the step is 2 and 30 seconds remain.
    std::int64_t t = now_ms / 1000;
    auto step = static_cast<std::int64_t>(period);
    OneTimeCode result;
    result.digits = static_cast<int>(digits);
    result.period = step;
    result.code =
        hotp_code(*key, static_cast<std::uint64_t>(t / step), result.digits, params.algorithm);
    result.remaining = step - t % step;
    return result;
}

}  // namespace ferrolith::cli
