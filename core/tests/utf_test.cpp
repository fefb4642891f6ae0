/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, for well-formed text and for
 * malformed input.
 */
#include "core/utf.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
    const std::string text = "Ok Ελληνικά Русский Češki \xF0\x9F\x98\x80";
    EXPECT_EQ(toUtf8(fromUtf8(text)), text);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(fromUtf8("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    // The literals are split because "b" would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(fromUtf8("a\xFF" "b"), u"a\xFFFD" u"b");
    EXPECT_EQ(fromUtf8("\xC0\xAF"), u"\xFFFD\xFFFD");  // over-long encoding of '/'
    EXPECT_EQ(fromUtf8("\xE2\x82"), u"\xFFFD\xFFFD");  // cut-off sequence
    EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace quorvel
