// One-time codes against the published vectors (RFC 4226 appendix D, RFC 6238 appendix B).
#include "lib/totp.h"

#include <gtest/gtest.h>

using namespace ferrolith::cli;

namespace {

// Takes the text's characters as raw key bytes, with no base32 decoding.
SecureBytes bytes(std::string_view text) {
    return SecureBytes(text.begin(), text.end());
}
// Copies into a plain string so that the expectations can compare it with literals and print it.
std::string str(const SecureString& s) {
    return std::string(s.data(), s.size());
}

}  // namespace

TEST(Hotp, ReproducesRfc4226Vectors) {
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    SecureBytes key = bytes("12345678901234567890");
    // The counter is given directly here, with no clock involved. The array index is the counter.
    for (std::uint64_t counter = 0; counter < 10; ++counter) {
        EXPECT_EQ(str(hotp_code(key, counter, 6, OtpAlgorithm::kSha1)), expected[counter])
            << counter;
    }
}

TEST(Totp, ReproducesRfc6238VectorsThroughKeyUris) {
    // The seeds of the RFC, base32-encoded: 20, 32 and 64 bytes of "1234567890...".
    const std::string sha1 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const std::string sha256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
    const std::string sha512 =
        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDG"
        "NBVGY3TQOJQGEZDGNA";
    struct Case {
        std::int64_t seconds;
        const char* code_sha1;
        const char* code_sha256;
        const char* code_sha512;
    };
    // The rows at 1111111109 and 1111111111 lie on either side of a step, since 1111111110 is a
    // multiple of 30. The last row needs more than 32 bits for its seconds.
    const Case cases[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const Case& c : cases) {
        // current_totp takes milliseconds. The URI names no period, so the default of 30 seconds
        // applies: 59 s is counter 1, and its SHA-1 code 94287082 ends in the six digits that the
        // HOTP test expects for counter 1.
        auto code = [&](const std::string& seed, const char* alg) {
            std::string uri = "otpauth://totp/rfc?secret=" + seed + "&digits=8&algorithm=" + alg;
            return str(current_totp(uri, c.seconds * 1000)->code);
        };
        EXPECT_EQ(code(sha1, "SHA1"), c.code_sha1) << c.seconds;
        EXPECT_EQ(code(sha256, "SHA256"), c.code_sha256) << c.seconds;
        // The lower-case name shows that the algorithm is matched without regard to case.
        EXPECT_EQ(code(sha512, "sha512"), c.code_sha512) << c.seconds;
    }
}

TEST(Totp, RemainingCountsDownToOneAndStartsAtThePeriod) {
    // A bare base32 seed works in place of a URI. At 60 s a new step has just begun, so all 30
    // seconds remain; at 59.999 s the time counts as 59, which is 29 seconds into its step and
    // leaves 1.
    EXPECT_EQ(current_totp("JBFHX9CSUMMI2IFV", 60'000)->remaining, 30);
    EXPECT_EQ(current_totp("JBFHX9CSUMMI2IFV", 59'999)->remaining, 1);
    EXPECT_NE(str(current_totp("JBFHX9CSUMMI2IFV", 59'999)->code),
              str(current_totp("JBFHX9CSUMMI2IFV", 60'000)->code));
}

TEST(Totp, RefusesParametersThatGiveNoMeaningfulCode) {
    // Some of these parse as numbers but lie outside the usable range, others are not whole
    // numbers or not numbers at all. The seed ending in 1 is refused here even though
    // decode_base32 would skip that character.
    const char* unusable[] = {
        "otpauth://totp/x?secret=AA&digits=0",
        "otpauth://totp/x?secret=AA&digits=11",
        "otpauth://totp/x?secret=AA&digits=6.5",
        "otpauth://totp/x?secret=AA&digits=abc",
        "otpauth://totp/x?secret=AA&period=0",
        "otpauth://totp/x?secret=AA&period=-30",
        "otpauth://totp/x?secret=AA&period=1e300",
        // Only a TOTP link, and only a seed that is base32.
        "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1",
        "otpauth://?secret=JBFHX9CSUMMI2IFV",
        "otpauth://totp/x?secret=!!!!",
        "!!!!",
        "",
        "JBSWY3DPEHPK3PX1",
        " otpauth://totp/x?secret=AA",
    };
    // Time 0 is itself valid, as the ten-digit case below shows, so each refusal comes from the
    // text and not from the clock.
    for (const char* uri : unusable) EXPECT_FALSE(current_totp(uri, 0).has_value()) << uri;
    // The seed is usable here; the time before the epoch is what gets refused.
    EXPECT_FALSE(current_totp("AA", -1).has_value());
    // digits 10 is the longest code the 31-bit value can fill.
    EXPECT_EQ(current_totp("otpauth://totp/x?secret=AA&digits=10", 0)->code.size(), 10u);
}

TEST(Base32, SkipsWhatIsNotInTheAlphabetAndDropsLeftoverBits) {
    // Each character carries five bits and only whole bytes come out: 16 characters make 80 bits
    // or 10 bytes, one makes none, and two make one byte with two bits dropped.
    EXPECT_EQ(decode_base32("JBFHX9CSUMMI2IFV").size(), 10u);
    EXPECT_EQ(decode_base32("J").size(), 0u);
    EXPECT_EQ(decode_base32("JB").size(), 1u);
    // Lower case, spaces, hyphens, line breaks and padding change nothing in the result.
    EXPECT_EQ(decode_base32("jbsw y3dp-ehpk\n3pxp====="), decode_base32("JBFHX9CSUMMI2IFV"));
    // The base32 alphabet has no 0, 1, 8 or 9, so nothing is left to decode.
    EXPECT_EQ(decode_base32("0189!"), SecureBytes());
}

TEST(OtpauthUri, ReadsParametersAsTheWindowDoes) {
    struct Case {
        const char* uri;
        bool parsed;
        OtpAlgorithm algorithm;
        double digits;
        double period;
    };
    // Parsing reads values without judging them: an empty digits value becomes 0 and still parses,
    // and it is current_totp that refuses it. Numbers may be hexadecimal, have an exponent or be
    // surrounded by spaces. An algorithm name that is not recognised, such as SHA-256 with its
    // hyphen, falls back to SHA-1. Malformed hosts, a port above 65535 and a secret placed after
    // the # are refused.
    const Case cases[] = {
        {"otpauth://totp/x?secret=AB", true, OtpAlgorithm::kSha1, 6, 30},
        {"OTPAUTH://TOTP/x?secret=AB&algorithm=sha256", true, OtpAlgorithm::kSha256, 6, 30},
        {"otpauth://totp/x?secret=AB&algorithm=SHA-256", true, OtpAlgorithm::kSha1, 6, 30},
        {"otpauth://totp/x?secret=AB&digits=0x8&period=%2060%20", true, OtpAlgorithm::kSha1, 8, 60},
        {"otpauth://totp/x?secret=AB&digits=&period=1e1", true, OtpAlgorithm::kSha1, 0, 10},
        {"otpauth://totp/x?digits=8&secret=AB&secret=CD", true, OtpAlgorithm::kSha1, 8, 30},
        {"otpauth://totp/x?secret=", false, OtpAlgorithm::kSha1, 6, 30},
        {"otpauth://totp/x#?secret=AB", false, OtpAlgorithm::kSha1, 6, 30},
        {" otpauth://totp/x?secret=AB", false, OtpAlgorithm::kSha1, 6, 30},
        {"otpauth://a b/x?secret=AB", false, OtpAlgorithm::kSha1, 6, 30},
        {"otpauth://host:99999/x?secret=AB", false, OtpAlgorithm::kSha1, 6, 30},
        {"otpauth://user@/x?secret=AB", false, OtpAlgorithm::kSha1, 6, 30},
        {"otpauth://[::1]:80/x?secret=AB", false, OtpAlgorithm::kSha1, 6, 30},  // no type
        {"otpauth://user@totp/x?secret=AB", true, OtpAlgorithm::kSha1, 6, 30},
        {"otpauth://hotp/x?secret=AB&counter=1", false, OtpAlgorithm::kSha1, 6, 30},
    };
    for (const Case& c : cases) {
        std::optional<OtpParams> p = parse_otpauth_uri(c.uri);
        ASSERT_EQ(p.has_value(), c.parsed) << c.uri;
        // In rows that must not parse, the remaining columns are only filler and are not compared.
        if (!p) continue;
        EXPECT_EQ(p->algorithm, c.algorithm) << c.uri;
        EXPECT_EQ(p->digits, c.digits) << c.uri;
        EXPECT_EQ(p->period, c.period) << c.uri;
    }
    // When a parameter is repeated, the first one counts.
    EXPECT_EQ(str(parse_otpauth_uri("otpauth://totp/x?digits=8&secret=AB&secret=CD")->secret),
              "AB");
    // A plus becomes a space, %43 becomes C, and the raw tab is dropped altogether.
    EXPECT_EQ(str(parse_otpauth_uri("otpauth://totp/x?secret=A+B%43\tD")->secret), "A BCD");
}
