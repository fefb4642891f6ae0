/*
 * Decides whether text may reach a stream as it is or must have its control characters escaped
 * first. The stream settles that: only standard streams attached to a terminal get the escaped
 * form. Escaping walks the text one UTF-8 sequence at a time and judges the decoded code point, so
 * multi-byte controls are caught too.
 */
#include "tools/terminal_text.h"

#include <unistd.h>

#include <cstdint>
#include <iostream>

namespace quorvel::cli {

namespace {

// Streams are recognised by address, so a string stream or file stream counts as no terminal.
bool toTerminal(const std::ostream& out) {
    if (&out == &std::cout)
        return ::isatty(STDOUT_FILENO) != 0;
    if (&out == &std::cerr || &out == &std::clog)
        return ::isatty(STDERR_FILENO) != 0;
    return false;
}

// Writes the highest digit first: 0x1b with two digits gives 1 at shift 4, then b at shift 0.
void appendEscape(std::string& to, const char* prefix, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    to += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        to += kDigits[(value >> shift) & 0xF];
}

// The length of the UTF-8 sequence at `at` and its code point; 0 when the bytes there are not one.
std::size_t sequenceAt(std::string_view text, std::size_t at, std::uint32_t& point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    // The lead byte's top bits give the length; a stray continuation byte such as 0x9B gives 0.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The mask keeps the lead byte's payload bits. For C2 9B that is 2, and 2 << 6 | 0x1B gives
    // 0x9B, a C1 control.
    point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms and surrogates would hide a control character from a check of the code point.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 9B decodes to 0x1B, below the 0x80 that two bytes must reach, and is refused.
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string escapeControls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t point = 0;
        const std::size_t length = sequenceAt(text, at, point);
        if (length == 0) {
            appendEscape(escaped, "\\x", static_cast<unsigned char>(text[at]), 2);
            // Skipping just one byte lets a valid sequence right after a broken one still be
            // recognised.
            ++at;
            continue;
        }
        if (point < 0x20 || point == 0x7F)
            appendEscape(escaped, "\\x", point, 2);
        else if (point >= 0x80 && point <= 0x9F)
            appendEscape(escaped, "\\u", point, 4);
        else
            escaped.append(text.substr(at, length));
        at += length;
    }
    return escaped;
}

std::string fileText(std::string_view text, const std::ostream& out) {
    return toTerminal(out) ? escapeControls(text) : std::string(text);
}

}  // namespace quorvel::cli
