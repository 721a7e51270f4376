// The small text formats the command line reads: references, environment files, settings,
// base64url, and text shown on a terminal.
#include "common/codec.h"
#include "common/utf8.h"
#include "lib/env_file.h"
#include "lib/errors.h"
#include "lib/json.h"
#include "lib/printable.h"
#include "lib/reference.h"
#include "lib/settings.h"

#include <gtest/gtest.h>

#include <map>

using namespace ferrolith::cli;
namespace codec = ferrolith::codec;
namespace utf8 = ferrolith::utf8;

TEST(Reference, ReadsPercentEncodedItemsAndOptionalFields) {
    struct Case {
        const char* text;
        const char* item;
        std::optional<std::string> field;
    };
    // The item is split from the field before decoding, so %2F yields a slash inside the item
    // instead of ending it. An empty field after the slash counts as no field.
    const Case cases[] = {
        {"ferrolith://abc/password", "abc", "password"},
        {"ferrolith://deploy%2Fprod%20key%3A%20100%25/key", "deploy/prod key: 100%", "key"},
        {"ferrolith://caf%C3%A9", "caf\xc3\xa9", std::nullopt},
        {"ferrolith://item/", "item", std::nullopt},
    };
    for (const Case& c : cases) {
        Reference r = parse_reference(c.text);
        EXPECT_EQ(r.item, c.item) << c.text;
        EXPECT_EQ(r.field, c.field) << c.text;
    }
    // These have an empty item, an escape cut short or an escape with digits that are not
    // hexadecimal. All of them must throw, not be taken literally.
    for (const char* bad : {"ferrolith://", "ferrolith:///password", "ferrolith://a%2",
                            "ferrolith://a%zz/b", "ferrolith://a/b%"}) {
        EXPECT_THROW(parse_reference(bad), UserError) << bad;
    }
    // The scheme counts only at the very start of the text.
    EXPECT_FALSE(is_reference("https://ferrolith://x"));
}

TEST(EnvFile, ReadsPairsCommentsExportAndQuotes) {
    // Spaces around the equals sign and the carriage return before a newline are dropped. Quotes
    // come off only as a matching pair, so E keeps both of its unlike ones, and D is a valid empty
    // value.
    auto pairs = parse_env_file(
        "# comment\n\nexport A=1\nB = 'two words'\r\nC=\"x=y\"\nD=\nE='unbalanced\"\n");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"A", "1"}, {"B", "two words"}, {"C", "x=y"}, {"D", ""}, {"E", "'unbalanced\""}};
    EXPECT_EQ(pairs, expected);
    // A name may not be empty, start with a digit or contain a hyphen, and a line without an
    // equals sign is an error, not skipped.
    for (const char* bad : {"no pair\n", "1A=x\n", "A-B=x\n", "=x\n"}) {
        EXPECT_THROW(parse_env_file(bad), UserError) << bad;
    }
}

TEST(Settings, FlagsWinOverEnvironmentOverConfigFile) {
    std::map<std::string, std::string> vars = {{"FERROLITH_SERVER", "https://env.example"},
                                               {"FERROLITH_ACCOUNT", "env@example.com"}};
    // The lookup captures `vars` by reference, so clearing the map further down also empties the
    // environment this function reports.
    EnvLookup env = [&](const std::string& k) -> std::optional<std::string> {
        auto it = vars.find(k);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
    std::string config = "# mine\nserver = https://file.example/\naccount=file@example.com\n";
    Arguments flags;
    flags.server = "http://127.0.0.1:8787/";
    // Each setting is resolved by itself: the server comes from the flag, without its trailing
    // slash, while the account, which has no flag, falls to the environment and not to the file.
    Settings s = resolve_settings(flags, env, config);
    EXPECT_EQ(s.server, "http://127.0.0.1:8787");
    EXPECT_EQ(s.account, "env@example.com");
    vars.clear();
    s = resolve_settings(Arguments{}, env, config);
    EXPECT_EQ(s.server, "https://file.example");
    EXPECT_EQ(s.account, "file@example.com");
    // With no source left, resolving must fail instead of returning empty settings.
    EXPECT_THROW(resolve_settings(Arguments{}, env, std::nullopt), UserError);
}

TEST(Settings, SendsTheProofInTheClearOnlyToThisMachine) {
    for (const char* ok : {"https://vault.example.com", "http://localhost:8787",
                           "http://127.0.0.1:1/", "http://[::1]:8787", "HTTPS://Vault.Example",
                           "http://127.255.3.4", "http://LOCALHOST:1", "http://[0:0::1]"}) {
        EXPECT_NO_THROW(checked_server_url(ok)) << ok;
    }
    // Several of these only begin like a loopback address, so a prefix comparison would let them
    // through. The short form 127.1 is refused too, though many resolvers read it as 127.0.0.1.
    // User names, queries and missing hosts fail even with https.
    for (const char* bad :
         {"http://vault.example.com", "http://localhost.evil.com", "ftp://x", "vault.example.com",
          "https://", "https://user@host", "https://h/?q=1", "http://127.attacker.example",
          "http://127.0.0.1.attacker.example", "http://1270.0.0.1", "http://128.0.0.1",
          "http://[::2]", "http://[::ffff:8.8.8.8]", "http://127.1"}) {
        EXPECT_THROW(checked_server_url(bad), UserError) << bad;
    }
}

// The shared codecs, decoding into this program's wiped containers.
TEST(Codec, Base64urlDecodesWithOrWithoutPaddingAndRefusesOtherText) {
    // These bytes split into the six-bit values 62, 63, 60 and 1, so the text uses both characters
    // in which the URL alphabet differs from the standard one.
    const std::uint8_t raw[] = {0xfb, 0xff, 0x01};
    std::string text;
    codec::base64url_encode(raw, 3, text);
    EXPECT_EQ(text, "-_8B");
    SecureBytes out;
    ASSERT_TRUE(codec::base64url_decode("-_8B", out));
    EXPECT_EQ(out, SecureBytes(raw, raw + 3));
    // Three characters carry 18 bits: two whole bytes and two bits left over.
    for (const char* two : {"AAE=", "AAE"}) {
        ASSERT_TRUE(codec::base64url_decode(two, out)) << two;
        EXPECT_EQ(out.size(), 2u);
    }
    // A lone character holds six bits, less than a byte. The others use the standard alphabet, a
    // space or padding in the middle.
    for (const char* bad : {"A", "AA+B", "AA/B", "AA B", "A=AA"}) {
        EXPECT_FALSE(codec::base64url_decode(bad, out)) << bad;
        // `out` still held two bytes from the loop above, so this shows that a refusal also clears
        // earlier contents.
        EXPECT_TRUE(out.empty()) << bad;
    }
}

TEST(Codec, Base64TakesLineBreaksAndRefusesBadPadding) {
    SecureBytes out;
    // Line breaks may fall between groups and at the end. Unlike the URL form, this one insists on
    // complete padding and allows nothing after it.
    ASSERT_TRUE(codec::base64_decode("+/8B\nAA==\r\n", out));
    EXPECT_EQ(out, SecureBytes({0xfb, 0xff, 0x01, 0x00}));
    for (const char* bad : {"AA=", "A===", "AA==AA==", "-_8B"})
        EXPECT_FALSE(codec::base64_decode(bad, out)) << bad;
}

TEST(Codec, PercentDecodingByItsRules) {
    struct Case {
        const char* text;
        codec::PercentRules rules;
        std::optional<std::string> want;
    };
    // By default a malformed escape is kept as written and a plus stays a plus; `strict` turns the
    // malformed escape into a failure.
    const Case cases[] = {
        {"a%20b+c", {}, "a b+c"},
        {"a%20b+c", {.plus_is_space = true}, "a b c"},
        {"100%", {}, "100%"},
        {"%G1%4", {}, "%G1%4"},
        {"100%", {.strict = true}, std::nullopt},
        {"%e2%80%94", {.strict = true}, "\xe2\x80\x94"},
    };
    for (const Case& c : cases) {
        SecureString out;
        bool ok = codec::percent_decode(c.text, out, c.rules);
        // Failure maps to nullopt, which keeps a refusal distinct from a successful decode to
        // empty text.
        EXPECT_EQ(ok ? std::optional(std::string(out.begin(), out.end())) : std::nullopt, c.want)
            << c.text;
    }
}

TEST(Codec, HexAndUtf8) {
    std::string hex;
    const std::uint8_t raw[] = {0x00, 0xab, 0xff};
    // The length is passed explicitly because the data begins with a zero byte. Encoding gives
    // lower case; decoding takes either case but needs an even number of digits.
    codec::hex_encode(raw, 3, hex);
    EXPECT_EQ(hex, "00abff");
    SecureBytes out;
    ASSERT_TRUE(codec::hex_decode("00ABff", out));
    EXPECT_EQ(out, SecureBytes(raw, raw + 3));
    EXPECT_FALSE(codec::hex_decode("abc", out));
    EXPECT_FALSE(codec::hex_decode("zz", out));
    EXPECT_TRUE(utf8::is_valid("ok \xc3\xa9 \xf0\x9f\x94\x91"));
    // An overlong slash, a surrogate, beyond U+10FFFF, a cut sequence.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x80"})
        EXPECT_FALSE(utf8::is_valid(bad)) << bad;
    // Each of the three bytes of the encoded surrogate gets its own U+FFFD. The literal is split
    // because "b" would otherwise be read as part of the hex escape.
    EXPECT_EQ(utf8::repaired("a\xed\xa0\x80"
                             "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
}

TEST(Printable, KeepsTerminalControlOutOfTheScreen) {
    EXPECT_EQ(printable("ok \xc3\xa9"), "ok \xc3\xa9");
    // One question mark replaces one character, not one byte: the final C2 9B is the single
    // control U+009B and gives a single mark.
    EXPECT_EQ(printable("a\x1b[2Jb\nc\x7f\xc2\x9b"), "a?[2Jb?c??");
    // Bidirectional controls (U+202E, U+2066, U+200F) go; neighbours such as U+2014 stay.
    EXPECT_EQ(printable("invoice\xe2\x80\xae"
                        "fdp.exe"),
              "invoice?fdp.exe");
    EXPECT_EQ(printable("\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f"), "?x? ?");
    // A sequence cut off at the end passes through unchanged.
    EXPECT_EQ(printable("a\xe2\x80\x94"
                        "b\xe2\x80"),
              "a\xe2\x80\x94"
              "b\xe2\x80");
}

TEST(Json, RefusesNestingDeeperThanAnyVault) {
    // The limit lies between these two lines: 32 open levels parse, 33 do not.
    EXPECT_TRUE(parse_json(std::string(32, '[') + std::string(32, ']')));
    EXPECT_FALSE(parse_json(std::string(33, '[') + std::string(33, ']')));
    // Brackets inside a string add no depth, and the escaped quote among them must not end the
    // string early.
    EXPECT_TRUE(parse_json("[\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\\\"[[\"]"));
    EXPECT_FALSE(parse_json("{\"a\":"));
}
