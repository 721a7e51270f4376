// The text of the window's own prompts: long names shortened in the middle, whole characters.
#include "lib/dialog_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace ferrolith;

namespace {

TEST(DialogText, ShortensInTheMiddleOnCharacterBoundaries) {
    EXPECT_EQ(shorten_middle("short", 10), "short");
    EXPECT_EQ(shorten_middle("abcdefghij", 10), "abcdefghij");
    // The limit includes the ellipsis: 5 leaves two characters at each end.
    EXPECT_EQ(shorten_middle("abcdefghijk", 5), "ab\u2026jk");
    // With an odd number left, the front gets the extra one: 4 leaves two before and one after.
    EXPECT_EQ(shorten_middle("\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00ea", 4),
              "\u00e4\u00f6\u2026\u00ea");
    EXPECT_EQ(shorten_middle("\U0001F511\U0001F511\U0001F511\U0001F511", 3),
              "\U0001F511\u2026\U0001F511");
    EXPECT_EQ(shorten_middle("abc", 0), "");
}

TEST(DialogText, ShortensLongNamesOnlyAndBoundsTheWhole) {
    const std::string name(200, 'x');
    const std::string message = "Delete \"" + name + "\"? This cannot be undone.";
    const std::string shown = dialog_message(message, 20);
    // The quotes and question mark count as part of the long word. Of 20 characters, 10 are the
    // quote and nine x, one is the ellipsis, and 9 are seven x, the quote and the question mark.
    EXPECT_EQ(shown, "Delete \"xxxxxxxxx\u2026xxxxxxx\"? This cannot be undone.");
    // White space, line breaks included, is kept as written.
    EXPECT_EQ(dialog_message("one\ntwo  three"), "one\ntwo  three");
    std::string spaced;
    for (int i = 0; i < 1000; ++i) spaced += "word ";
    // The input is 5000 bytes; the bound allows 600 characters of three bytes each.
    EXPECT_LE(dialog_message(spaced).size(), 600u * 3);
    EXPECT_NE(dialog_message(spaced).find("\u2026"), std::string::npos);
}

TEST(DialogText, ReplacesInvalidUtf8) {
    EXPECT_EQ(dialog_message(std::string("a\xFF"
                                         "b\xC0\x80")),
              "a\uFFFDb\uFFFD\uFFFD");
    // A sequence cut short gives one replacement per byte, not one for the whole.
    EXPECT_EQ(dialog_message(std::string("cut \xE2\x82")), "cut \uFFFD\uFFFD");
}

}  // namespace
