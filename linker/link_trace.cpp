/*
 * Turns attribute bits and target kinds into comma-separated texts in the caller's buffer, and
 * relocation types into names from a static list, for the linker's trace.
 */
#include "linker/link_trace.h"

#include <cstring>

namespace quorvel {

namespace {

struct BitText {
    unsigned bit;
    const char* text;
};

constexpr BitText kAttributeTexts[] = {
    {0x0001, "COS, "}, {0x0002, "ROM, "}, {0x0004, "RAM, "}, {0x0008, "OPT, "}, {0x0100, "ABS, "},
    {0x0200, "REL, "}, {0x0400, "EXT, "}, {0x0800, "PUB, "}, {0x1000, "LOC, "},
};

constexpr BitText kTargetKindTexts[] = {{0x80, "SEC, "}, {0x40, "SYM, "}, {0x20, "CUR, "}};

// Appends the texts of the set bits in table order and drops bits without an entry. The tables
// must stay short enough for the buffer: the nine attribute texts of 5 characters take 45 of its
// 64.
template <std::size_t N>
void collect(unsigned bits, const BitText (&table)[N], AttributeText& out) {
    std::size_t length = 0;
    for (const auto& entry : table) {
        if (!(bits & entry.bit))
            continue;
        const std::size_t size = std::strlen(entry.text);
        std::memcpy(out.buffer + length, entry.text, size);
        length += size;
    }
    out.view = std::string_view(out.buffer, length);
}

}  // namespace

void attributeText(std::uint16_t attributes, AttributeText& out) {
    collect(attributes, kAttributeTexts, out);
}

void targetKindText(std::uint8_t kind, AttributeText& out) {
    collect(kind, kTargetKindTexts, out);
}

std::string_view relocationTypeName(std::uint8_t type) {
    static constexpr std::string_view kNames[] = {"BYTE", "LOW", "HIGH", "WORD", "WORD_R", "WORD_12"};
    if (type >= 1 && type <= 6)
        return kNames[type - 1];
    return "????";
}

}  // namespace quorvel
