#pragma once

#include <string_view>

namespace quorvel {

// The first place in [first, last) where `needle` (not empty) occurs, or `last`. Candidates are found by
// comparing the needle's first and last unit with eight places at once, so a pass over many names costs
// little more than reading them.
const char16_t* findUnits(const char16_t* first, const char16_t* last, std::u16string_view needle);

}  // namespace quorvel
