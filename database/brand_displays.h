#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "database/search_index.h"

namespace quorvel {

// The brand match flags a search sets, one per brand record.
inline constexpr std::uint8_t kOwnNameMatched = 0x1;
inline constexpr std::uint8_t kAliasMatched = 0x2;

// Appends to `text` the brand text a result row of brand record `brand` shows after a search set `flags`:
// its name, and the aliases that matched in display order, as many whole ones as fit the display limit.
void composeBrandDisplay(const SearchIndex& index, std::uint32_t brand, const std::uint8_t* flags,
                         std::u16string& text);

// The brand texts of result rows, each made once and kept until the next load, so that rows only point at
// them. A brand without matching aliases shows its name, which the string heap holds already; a text with
// aliases is kept once for each set of aliases a search has matched, which the brand names bound.
class BrandDisplays {
  public:
    std::u16string_view of(const SearchIndex& index, std::uint32_t brand, const std::uint8_t* flags);
    void reset() { texts_.clear(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const {
            return std::hash<std::u16string_view>{}(text);
        }
    };
    std::u16string scratch_;
    // Nodes: a text stays where it is while others are added.
    std::unordered_set<std::u16string, Hash, std::equal_to<>> texts_;
};

}  // namespace quorvel
