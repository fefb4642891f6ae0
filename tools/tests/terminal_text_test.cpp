#include "tools/terminal_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quorvel::cli {
namespace {

TEST(TerminalText, ControlCharactersAreEscapedAndTheRestKept) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"SONY KV-28", "SONY KV-28"},
        {"Ελληνικά – Greek ✓ 𝄞", "Ελληνικά – Greek ✓ 𝄞"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {std::string("A\0B", 3), "A\\x00B"},
        {"tab\tline\nend\r\x7f", "tab\\x09line\\x0aend\\x0d\\x7f"},
        {"\xc2\x9b"
         "2J",
         "\\u009b2J"},            // C1 CSI, as some terminals take it
        {"\xc2\x85", "\\u0085"},  // C1 next line
        {"\xc0\x9b"
         "x",
         "\\xc0\\x9bx"},                      // an overlong form of ESC is no character at all
        {"cut \xe2\x80", "cut \\xe2\\x80"},   // a sequence cut off at the end
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\x9b"
         "2J",
         "\\x9b2J"},  // a lone 8-bit CSI
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeControls(c.text), c.shown) << c.shown;
}

TEST(TerminalText, OnlyATerminalGetsTheEscapedForm) {
    std::ostringstream file;
    EXPECT_EQ(fileText("\x1b[2J", file), "\x1b[2J");
}

}  // namespace
}  // namespace quorvel::cli
