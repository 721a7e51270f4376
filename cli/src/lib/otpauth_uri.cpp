#include "lib/otpauth_uri.h"

#include "common/codec.h"
#include "lib/unicode.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace ferrolith::cli {

namespace {

constexpr std::string_view kScheme = "otpauth://";

bool starts_with_scheme(std::string_view text) {
    if (text.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

// The URL parser's clean-up: no leading or trailing C0 control or space, no tab or newline.
SecureString cleaned(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    SecureString out;
    for (std::size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// The list can leave out "/", "?" and "#", which end the authority, "@" and ":", which are split
// off before the host is tested, and tab and newlines, which cleaned removes.
bool forbidden_in_opaque_host(char c) {
    switch (c) {
        case '\0':
        case ' ':
        case '<':
        case '>':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool valid_ipv6_literal(std::string_view inner) {
    if (inner.empty()) return false;
    for (char c : inner) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == ':' || c == '.';
        if (!ok) return false;
    }
    return inner.find(':') != std::string_view::npos;
}

// The authority (between "//" and the first "/", "?" or "#"): false when the URL parser fails.
bool authority_parses(std::string_view authority) {
    bool has_credentials = false;
    // The last "@" ends the credentials, so "a@b@totp" has the host "totp".
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        has_credentials = true;
        authority = authority.substr(at + 1);
        if (authority.empty()) return false;
    }
    std::string_view host = authority;
    std::string_view port;
    bool bracketed = !host.empty() && host.front() == '[';
    std::size_t colon = std::string_view::npos;
    if (bracketed) {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        if (!valid_ipv6_literal(host.substr(1, close - 1))) return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            colon = close + 1;
        }
    } else {
        // Cutting at the first colon puts a second one into the port, where the digit test refuses
        // it: "totp:80:1" fails. A bracketed host is handled apart because its own colons are not
        // port separators.
        colon = host.find(':');
    }
    if (colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
        for (char c : port) {
            if (c < '0' || c > '9') return false;
        }
        if (!port.empty()) {
            // Leading zeros do not count towards the length, so "00080" is port 80 and a port of
            // zeros alone becomes "0". Capping the rest at five digits keeps std::stoul from
            // throwing on a very long number.
            std::size_t first = port.find_first_not_of('0');
            std::string_view digits = first == std::string_view::npos ? "0" : port.substr(first);
            if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) return false;
        }
    }
    // An empty host passes only without credentials and port digits; the type check in
    // parse_otpauth_uri turns it away afterwards.
    if (host.empty()) return !has_credentials && port.empty();
    if (!bracketed) {
        for (char c : host) {
            if (forbidden_in_opaque_host(c)) return false;
        }
    }
    return true;
}

// application/x-www-form-urlencoded decoding of one name or value.
SecureString form_decode(std::string_view text) {
    SecureString bytes;
    codec::percent_decode(text, bytes, {.plus_is_space = true});
    // Malformed UTF-8 is left as it is: the case mapping that reads it next turns it into
    // U+FFFD, as the form decoder would have.
    return bytes;
}

// The first value of a query parameter, or nothing when the query does not hold it.
std::optional<SecureString> first_param(std::string_view query, std::string_view name) {
    std::size_t pos = 0;
    // Reaching pos == size is valid: after a trailing "&" the last pair is an empty view, which is
    // skipped.
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        std::string_view pair =
            query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!pair.empty()) {
            // The pair is split before it is decoded, and at the first "=" only, so "secret=AB=="
            // keeps its padding and an escaped "%26" or "%3D" stays part of the value. The first
            // match wins even when its value is empty.
            std::size_t eq = pair.find('=');
            SecureString key = form_decode(pair.substr(0, eq));
            if (std::string_view(key) == name) {
                return eq == std::string_view::npos ? SecureString()
                                                    : form_decode(pair.substr(eq + 1));
            }
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return std::nullopt;
}

bool is_js_space(std::string_view text, std::size_t i, std::size_t* length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
        *length = 1;
        return true;
    }
    // U+00A0, U+FEFF, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    static const std::string_view kWide[] = {
        "\xc2\xa0",     "\xef\xbb\xbf", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
        "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
        "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
        "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (std::string_view w : kWide) {
        // Near the end of the text substr gives a shorter view, so a sequence that is cut off does
        // not match.
        if (text.substr(i, w.size()) == w) {
            *length = w.size();
            return true;
        }
    }
    return false;
}

std::string_view js_trim(std::string_view text) {
    std::size_t n = 0;
    while (!text.empty() && is_js_space(text, 0, &n)) text.remove_prefix(n);
    bool trimmed = true;
    while (!text.empty() && trimmed) {
        trimmed = false;
        // Spaces take one to three bytes, so each possible start is tried, and a match counts only
        // if it ends exactly at the end of the text. In " x" the space found two bytes back ends
        // before the "x", so nothing is trimmed.
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            std::size_t at = text.size() - back;
            if (is_js_space(text, at, &n) && at + n == text.size()) {
                text.remove_suffix(back);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

// Adds up in a double, so a long number loses precision instead of wrapping around. "1F" in base
// 16 gives 1 * 16 + 15 = 31; a digit outside the radix, such as the 8 in "0o8", makes the whole
// text NaN.
double radix_number(std::string_view digits, int radix) {
    if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    for (char c : digits) {
        int v = codec::hex_digit(c);
        if (v < 0 || v >= radix) return std::numeric_limits<double>::quiet_NaN();
        value = value * radix + v;
    }
    return value;
}

// Guards std::strtod, which would also accept "inf", "nan", hexadecimal floats or just the leading
// part of "12abc". One digit on either side of the point is enough: "5." and ".5" pass, while "."
// and "1e" do not.
bool is_decimal_literal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t int_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

double js_number(std::string_view text) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::string_view s = js_trim(text);
    // Blank text is 0 in JavaScript, not NaN, so "digits=" sets 0 while a missing parameter keeps
    // the default of 6.
    if (s.empty()) return 0;
    // A prefix counts only without a sign and with something after it: "-0x10" and "0x" go on to
    // the decimal test, which stops at the "x" and gives NaN.
    if (s.size() > 2 && s[0] == '0') {
        char k = s[1];
        if (k == 'x' || k == 'X') return radix_number(s.substr(2), 16);
        if (k == 'o' || k == 'O') return radix_number(s.substr(2), 8);
        if (k == 'b' || k == 'B') return radix_number(s.substr(2), 2);
    }
    std::string_view unsigned_part = s;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) unsigned_part = s.substr(1);
    if (unsigned_part == "Infinity") {
        return s[0] == '-' ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
    }
    if (!is_decimal_literal(s)) return kNaN;
    return std::strtod(std::string(s).c_str(), nullptr);
}

bool has_otpauth_scheme(std::string_view text) {
    return starts_with_scheme(text);
}

std::optional<OtpParams> parse_otpauth_uri(std::string_view text) {
    if (!starts_with_scheme(text)) return std::nullopt;
    SecureString url = cleaned(text);
    // Cleaning cannot shift the scheme: the raw text already begins with it, and it holds no
    // character that cleaned removes.
    std::string_view rest = std::string_view(url).substr(kScheme.size());
    std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    if (!authority_parses(authority)) return std::nullopt;
    // The type is the host: only time-based codes are made here.
    std::size_t at = authority.rfind('@');
    // The credentials are cut off again here because authority_parses narrows only its own copy of
    // the view.
    if (to_upper(at == std::string_view::npos ? authority : authority.substr(at + 1)) != "TOTP")
        return std::nullopt;

    std::string_view query;
    std::size_t question = rest.find('?');
    std::size_t hash = rest.find('#');
    // A "?" after the "#" belongs to the fragment, so "totp/a#b?secret=X" has no query and is
    // refused for want of a secret.
    if (question != std::string_view::npos && (hash == std::string_view::npos || question < hash)) {
        std::size_t end = hash == std::string_view::npos ? rest.size() : hash;
        query = rest.substr(question + 1, end - question - 1);
    }

    std::optional<SecureString> secret = first_param(query, "secret");
    if (!secret || secret->empty()) return std::nullopt;
    OtpParams params;
    params.secret = std::move(*secret);
    std::optional<SecureString> algorithm = first_param(query, "algorithm");
    SecureString upper = to_upper(algorithm ? std::string_view(*algorithm) : "SHA1");
    // Any other algorithm name leaves the kSha1 default in place.
    if (upper == "SHA256") params.algorithm = OtpAlgorithm::kSha256;
    if (upper == "SHA512") params.algorithm = OtpAlgorithm::kSha512;
    if (auto digits = first_param(query, "digits")) params.digits = js_number(*digits);
    if (auto period = first_param(query, "period")) params.period = js_number(*period);
    return params;
}

}  // namespace ferrolith::cli
