#include "core/message_format.h"

#include <gtest/gtest.h>

#include "core/utf.h"

namespace quorvel {
namespace {

std::string format(std::u16string_view fmt, std::initializer_list<FormatArgument> args, std::size_t limit = 511) {
    return toUtf8(formatMessage(fmt, args, limit));
}

TEST(MessageFormat, PrintfConversions) {
    struct Case {
        const char16_t* format;
        std::int64_t number;
        const char* expected;
    } cases[] = {
        {u"(%x)", 0x20002, "(20002)"},
        {u"(% x)", 0x20002, "( 20002)"},
        {u"%X", 0xabc, "ABC"},
        {u"%08x", 0x1f, "0000001f"},
        {u"%#x", 255, "0xff"},
        {u"%d", -5, "-5"},
        {u"%5d|", 42, "   42|"},
        {u"%-5d|", 42, "42   |"},
        {u"%+d", 7, "+7"},
        {u"%u", 0xFFFFFFFF, "4294967295"},
        {u"%x", 0xFFFFFFFF, "ffffffff"},
        {u"100%% %x", 1, "100% 1"},
        {u"%%s %x", 3, "%s 3"},
        {u"%q%x", 9, "%q9"},
        {u"end %", 1, "end %"},
        {u"%ld", 12, "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.format, {c.number}), c.expected) << toUtf8(c.format);
}

TEST(MessageFormat, TextArgumentsAndMissingOnes) {
    EXPECT_EQ(format(u"The code %s is", {std::u16string_view(u"#2")}), "The code #2 is");
    EXPECT_EQ(format(u"[%.2s][%4s]", {std::u16string_view(u"abc"), std::u16string_view(u"d")}), "[ab][   d]");
    EXPECT_EQ(format(u"%d.%d.%d", {std::int64_t{5}}), "5..");
    EXPECT_EQ(format(u"%s", {std::int64_t{17}}), "17");
}

TEST(MessageFormat, CutsAtTheLimit) {
    EXPECT_EQ(format(u"abcdef", {}, 4), "abcd");
    EXPECT_EQ(format(u"%s", {std::u16string_view(u"xxxxxxxx")}, 3), "xxx");
    EXPECT_EQ(format(u"%999999999d", {std::int64_t{1}}, 8).size(), 8u);
    // A pair of surrogates is never split.
    EXPECT_EQ(formatMessage(u"ab\xD83D\xDE00", {}, 3), u"ab");
}

}  // namespace
}  // namespace quorvel
