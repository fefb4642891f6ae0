#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

// The first place in [first, last) where `needle` (not empty) occurs, or `last`. Candidates are found by
// comparing the needle's first and last unit with many places at once, so a pass over many names costs
// little more than reading them. For UTF-16 units and for names whose units all lie below 0x100, kept as
// bytes.
template <typename Unit>
const Unit* findUnits(const Unit* first, const Unit* last, std::span<const Unit> needle);

extern template const char16_t* findUnits(const char16_t*, const char16_t*, std::span<const char16_t>);
extern template const std::uint8_t* findUnits(const std::uint8_t*, const std::uint8_t*,
                                              std::span<const std::uint8_t>);

}  // namespace quorvel
