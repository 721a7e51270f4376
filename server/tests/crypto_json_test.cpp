/*
 * Calls the encoding, HMAC, JSON and query helpers directly, without starting a server, and
 * compares the results with fixed values. The cases share no state, so their order does not
 * matter. Bad input has to come back as a result that tests false, since an exception would fail
 * the case.
 */
#include "common/codec.h"
#include "common/crypto.h"
#include "common/json_text.h"
#include "http/request_parsing.h"

#include <gtest/gtest.h>

namespace ferrolith {
namespace {

TEST(Base64url, RoundTripsEveryLengthWithoutPadding) {
    std::string bytes;
    // Lengths 0 to 39 cover each remainder modulo 3, where the last base64 group differs.
    for (int n = 0; n < 40; ++n) {
        auto text = codec::base64url_encode(bytes);
        EXPECT_EQ(text.find('='), std::string::npos);
        EXPECT_EQ(codec::base64url_decode(text), bytes);
        // The narrowing wraps: 200, 237, then 274 becomes 18, so high and low bytes both occur.
        bytes += char(n * 37 + 200);
    }
    // 256 bits at 6 per character need 43 characters; padding would make it 44.
    EXPECT_EQ(codec::base64url_encode(std::string(32, '\xff')).size(), 43u);
    // The bits split into 62, 63 and 60, which reaches both characters that differ from plain
    // base64.
    EXPECT_EQ(codec::base64url_encode("\xfb\xff"), "-_8");
    // The decoder accepts padding although the encoder writes none.
    EXPECT_EQ(codec::base64url_decode("-_8="), std::string("\xfb\xff"));
    EXPECT_FALSE(codec::base64url_decode("ab+/"));
    // A fifth character carries only 6 bits, too few for another byte.
    EXPECT_FALSE(codec::base64url_decode("abcde"));
}

TEST(Crypto, HmacMatchesRfc4231Case2) {
    auto mac = crypto::hmac_sha256("Jefe", "what do ya want for nothing?");
    EXPECT_EQ(codec::hex_encode(mac),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_TRUE(crypto::equal_constant_time("abc", "abc"));
    EXPECT_FALSE(crypto::equal_constant_time("abc", "abd"));
    EXPECT_FALSE(crypto::equal_constant_time("abc", "abcd"));
}

TEST(JsonText, RefusesMalformedInputAndRepeatedMembers) {
    std::string error;
    for (const char* bad : {"", "{", "{\"a\":1,}", "{'a':1}", "{\"a\":01}", "[1,2",
                            "{\"a\":\"\x01\"}", "nul", "{\"a\":\"\xff\"}", "{\"a\":1} x"}) {
        EXPECT_FALSE(json_text::parse_strict(bad, error)) << bad;
    }
    EXPECT_FALSE(json_text::parse_strict(R"({"a":{"b":1,"b":2}})", error));
    EXPECT_NE(error.find("duplicate member"), std::string::npos);
    EXPECT_FALSE(json_text::parse_strict(R"({"a":1,"\u0061":2})", error));
    // Repeats count within one object, so siblings may both hold "b".
    EXPECT_TRUE(json_text::parse_strict(R"({"a":{"b":1},"c":{"b":2}})", error));
}

TEST(JsonText, MemberTextIsTheExactSourceSpan) {
    // Whitespace, escapes, big and odd numbers and non-ASCII survive byte for byte.
    std::string body =
        "\xEF\xBB\xBF { \"x\" : \"}\\\"{\" ,\n \"va\\u0075lt\" : {\"b\":1.50,\"a\":[1e3, "
        "12345678901234567890 ,{}],"
        "\"s\":\"caf\xC3\xA9 \\u00e9\"} , \"other\":null }";
    std::string error;
    ASSERT_TRUE(json_text::parse_strict(body, error)) << error;
    auto v = json_text::member_text(body, "vault");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v,
              "{\"b\":1.50,\"a\":[1e3, 12345678901234567890 ,{}],\"s\":\"caf\xC3\xA9 \\u00e9\"}");
    // A string keeps its quotes, and braces inside it do not count as nesting.
    EXPECT_EQ(json_text::member_text(body, "x"), std::string_view("\"}\\\"{\""));
    EXPECT_FALSE(json_text::member_text(body, "missing"));
    EXPECT_FALSE(json_text::member_text("[1]", "x"));
}

TEST(Query, DecodesPercentEscapesAndKeepsPlus) {
    EXPECT_EQ(http::query_value("/api/kdf?account=a%2Bb%40c.d", "account"), "a+b@c.d");
    // Form decoding would turn the plus into a space and change the account name.
    EXPECT_EQ(http::query_value("/api/kdf?account=a+b@c.d", "account"), "a+b@c.d");
    EXPECT_EQ(http::query_value("/api/kdf?x=1&account=%E5%90%8D%20x", "account"), "\xE5\x90\x8D x");
    // A percent sign without two hex digits after it stays literal.
    EXPECT_EQ(http::query_value("/api/kdf?account=100%", "account"), "100%");
    // A present but empty value differs from an absent one, which the next check expects to test
    // false.
    EXPECT_EQ(http::query_value("/api/kdf?account=", "account"), "");
    EXPECT_FALSE(http::query_value("/api/kdf", "account"));
    EXPECT_FALSE(http::query_value("/api/kdf?accounts=x", "account"));
}

}  // namespace
}  // namespace ferrolith
