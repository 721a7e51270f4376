// Download naming: a plain name inside the download folder, never an existing file.
#include "lib/download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace ferrolith;

namespace {

TEST(DownloadName, MakesSuggestedNamesSafe) {
    // Only the part after the last slash or backslash counts, and leading dots and spaces go, so
    // "../../.bashrc" becomes "bashrc". A name with nothing left becomes "download", and each
    // control character turns into one underscore.
    const struct {
        std::string suggested, expected;
    } cases[] = {
        {"qorv-vault-export-2026-01-01.json", "qorv-vault-export-2026-01-01.json"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"dir/", "download"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"...", "download"},
        {"a\nb\x1f"
         "c\x7f.txt",
         "a_b_c_.txt"},
        {"  .hidden", "hidden"},
        {"résumé.pdf", "résumé.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, LongNamesFitAFileNameAndKeepTheirExtension) {
    const std::string long_stem(300, 'a');
    // 250 bytes of stem and 5 of ".json" make exactly 255.
    EXPECT_EQ(safe_file_name(long_stem + ".json"), std::string(250, 'a') + ".json");

    // Two-byte characters are never cut in half.
    std::string accents, kept;
    for (int i = 0; i < 200; ++i) accents += "é";
    for (int i = 0; i < 125; ++i) kept += "é";
    // After "x" and ".json", 249 bytes remain. That is odd, so 124 two-byte characters (248 bytes)
    // fit and the name ends up at 254.
    EXPECT_EQ(safe_file_name("x" + accents + ".json"), "x" + kept.substr(0, 248) + ".json");

    // An "extension" beyond 32 bytes is treated as part of the name.
    const std::string dotted = "x." + std::string(300, 'b');
    EXPECT_EQ(safe_file_name(dotted), dotted.substr(0, 255));
}

TEST(DownloadName, NeverPicksATakenPath) {
    std::set<std::string> taken = {"/d/export.json", "/d/export (1).json", "/d/export (3).json"};
    const auto is_taken = [&](const std::string& p) { return taken.count(p) > 0; };
    // The lowest free number is used, even though 3 is already taken.
    EXPECT_EQ(free_download_path("/d", "export.json", is_taken), "/d/export (2).json");
    EXPECT_EQ(free_download_path("/d/", "other.json", is_taken), "/d/other.json");
    // The name is cleaned before it is looked up, so this request meets the same taken files.
    EXPECT_EQ(free_download_path("/d", "../export.json", is_taken), "/d/export (2).json");

    taken = {"/d/README", "/d/.profile"};
    EXPECT_EQ(free_download_path("/d", "README", is_taken), "/d/README (1)");
    // The cleaned name has lost its dot and no longer clashes with the taken "/d/.profile".
    EXPECT_EQ(free_download_path("/d", ".profile", is_taken), "/d/profile");
}

TEST(DownloadName, NumberedLongNamesStillFit) {
    const std::string stem(260, 'n');
    int calls = 0;
    // The plain name and number 1 are reported as taken, so the third query, number 2, succeeds.
    const auto first_two_taken = [&](const std::string&) { return ++calls <= 2; };
    const auto path = free_download_path("/d", stem + ".json", first_two_taken);
    ASSERT_TRUE(path.has_value());
    const std::string name = path->substr(3);
    // The number counts towards the limit: " (2).json" takes 9 bytes, leaving at most 246 of the
    // 260-byte stem.
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(" (2).json")) << name;
}

TEST(DownloadName, GivesUpWhenEveryNumberIsTaken) {
    // The search has to be bounded, or a check that reports every path as taken would keep it
    // running forever.
    EXPECT_EQ(free_download_path("/d", "x.json", [](const std::string&) { return true; }),
              std::nullopt);
}

}  // namespace
