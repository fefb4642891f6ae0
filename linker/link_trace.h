#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

// Receives the linker's trace text. Lines end in '\n'; a long line (the bytes of a large piece of code)
// may arrive in several pieces. The program runs without a sink, which costs the build no formatting.
class LinkTraceSink {
  public:
    virtual ~LinkTraceSink() = default;
    virtual void write(std::string_view text) = 0;
};

// The trace texts of attribute bits, target kinds and relocation types. The returned views point into
// static storage or into `buffer`.
struct AttributeText {
    char buffer[64];
    std::string_view view;
};
void attributeText(std::uint16_t attributes, AttributeText& out);
void targetKindText(std::uint8_t kind, AttributeText& out);
std::string_view relocationTypeName(std::uint8_t type);

}  // namespace quorvel
