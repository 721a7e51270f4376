// The masker must conceal a secret however the stream is cut into reads.
#include "lib/secret_masker.h"

#include "support/masking_case.h"
#include "support/masking_reference.h"

#include <gtest/gtest.h>

#include <random>

using namespace ferrolith::cli;

namespace {

// Runs a list of chunks through a fresh SecretMasker and returns what came out. Each feed may hold
// back bytes that could still begin a secret, so finish must come last to release or conceal what
// is left. One test compares fixed cuts with written results; the other checks that random cuts of
// a long text change nothing.
std::string masked(const std::vector<std::string>& secrets,
                   const std::vector<std::string>& chunks) {
    std::vector<SecureString> s;
    for (const auto& x : secrets) s.emplace_back(x.data(), x.size());
    SecretMasker masker(std::move(s));
    std::string out;
    for (const auto& c : chunks) {
        SecureString part = masker.feed(c);
        out.append(part.data(), part.size());
    }
    SecureString rest = masker.finish();
    return out + std::string(rest.data(), rest.size());
}

}  // namespace

TEST(SecretMasker, ConcealsSecretsHoweverTheStreamIsCut) {
    struct Case {
        std::vector<std::string> secrets;
        std::vector<std::string> chunks;
        std::string expected;
    };
    const Case cases[] = {
        {{"hunter2"}, {"pw=hunter2\n"}, "pw=<concealed>\n"},
        {{"hunter2"}, {"pw=hun", "ter2\n"}, "pw=<concealed>\n"},
        {{"hunter2"}, {"h", "u", "n", "t", "e", "r", "2"}, "<concealed>"},
        {{"hunter2"}, {"hunte", "r3 hunter2"}, "hunter3 <concealed>"},
        {{"hunter2"}, {"pw=hunt"}, "pw=hunt"},      // a prefix at the end is released
        {{"abab"}, {"ab", "abab"}, "<concealed>"},  // a secret repeated over itself
        {{"aab"}, {"a", "a", "a", "b"}, "a<concealed>"},
        {{"abc", "abcdef"}, {"abc", "def"}, "<concealed>"},  // longer secret wins
        {{"abc", "abcdef"}, {"abc", "dxx"}, "<concealed>dxx"},
        {{"abc", "abcdef"}, {"abcde"}, "<concealed>de"},  // at the end, the shorter
        {{"", "x"}, {"axb"}, "a<concealed>b"},            // empty secrets ignored
        {{"é🔑"}, {"k=\xc3", "\xa9\xf0\x9f", "\x94\x91."}, "k=<concealed>."},
        // Overlapping secrets: the union is hidden, however it is cut.
        {{"Kq7-abcdef", "abcdef-Zx9"}, {"Kq7-abcdef-Zx9"}, "<concealed>"},
        {{"Kq7-abcdef", "abcdef-Zx9"}, {"x Kq7-abc", "def-Z", "x9 y"}, "x <concealed> y"},
        {{"Kq7-abcdef", "abcdef-Zx9"}, {"Kq7-abcdef", "-Zx9"}, "<concealed>"},
        {{"abcdef-Zx9", "Kq7-abcdef"}, {"K", "q", "7-abcdef-Zx9!"}, "<concealed>!"},
        {{"abc", "cde", "efg"}, {"abcdefg"}, "<concealed>"},
        {{"abc", "cde"}, {"abc cde"}, "<concealed> <concealed>"},
        // A match carried into a read that begins undecided stays concealed.
        {{"xK3-p9-xK"}, {"xK3-p9-xK", "3", "!"}, "<concealed>3!"},
        {{"xK3-p9-xK"}, {"xK3-p9-xK", "3-p9-x", "K!"}, "<concealed>!"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& ch : c.chunks) joined += ch;
        EXPECT_EQ(masked(c.secrets, c.chunks), c.expected) << joined;
    }
}

TEST(SecretMasker, RandomCutsGiveTheSameOutputAsOneRead) {
    // The fixed seed makes the text and the cuts the same on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(7);
    const std::vector<std::string> secrets = {"s3cr3t", "s3cr3t-longer", "tt"};
    std::string text;
    const char* pieces[] = {"s3cr3t", "s3cr", "tt", "t", "-longer", " ", "s3cr3t-longer", "x"};
    for (int i = 0; i < 400; ++i) text += pieces[rng() % 8];
    std::string whole = masked(secrets, {text});
    // One of the secrets is "s3cr3t" itself, so no trace of it may remain even where longer text
    // follows.
    EXPECT_EQ(whole.find("s3cr3t"), std::string::npos);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> chunks;
        for (std::size_t pos = 0; pos < text.size();) {
            // Reads are 1 to 9 bytes long, so the 13-byte "s3cr3t-longer" is split over at least
            // two of them. The last substr is cut at the end of the text, and pos may then pass
            // the end, which stops the loop.
            std::size_t n = 1 + rng() % 9;
            chunks.push_back(text.substr(pos, n));
            pos += n;
        }
        ASSERT_EQ(masked(secrets, chunks), whole) << "round " << round;
    }
}

// The same inputs the fuzz target decodes, drawn from a fixed seed: the masker fed in reads
// against the reference over the whole stream.
TEST(SecretMasker, AgreesWithTheWholeStreamReferenceOnRandomCases) {
    std::mt19937 rng(34);
    constexpr int kCases = 200000;
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < kCases; ++n) {
        bytes.resize(rng() % 48);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        test_support::MaskingCase c = test_support::masking_case(bytes.data(), bytes.size());
        std::string whole;
        for (const auto& r : c.reads) whole += r;
        ASSERT_EQ(test_support::masked_in_reads(c), test_support::masked_whole(whole, c.secrets))
            << "case " << n << ": " << whole;
    }
    RecordProperty("cases", kCases);
}
