/*
 * Builds the brand text of a result row, such as "Name [alias, alias]", from the match flags of a
 * search. BrandDisplays returns the bare name when no alias matched; otherwise it composes the
 * text in scratch_ and keeps one copy of each distinct result.
 */
#include "database/brand_displays.h"

#include "database/code_database.h"

namespace quorvel {

namespace {

constexpr std::u16string_view kAliasCutMark = u"\u2026";

}  // namespace

void composeBrandDisplay(const SearchIndex& index, std::uint32_t brand, const std::uint8_t* flags,
                         std::u16string& text) {
    text.append(index.brands()[brand].name.substr(0, kBrandDisplayLimit));
    if ((flags[brand] & kAliasMatched) == 0)
        return;
    // Whole aliases only: when the list does not fit, it ends with the cut mark. Every alias is appended
    // only with room left for the cut mark and the closing bracket after it.
    const std::span<const std::uint32_t> aliases = index.aliasesOf(brand);
    // Drops unmatched aliases from the tail, so that k + 1 == end below really means the last one
    // to show.
    std::size_t end = aliases.size();
    while (end > 0 && flags[aliases[end - 1]] == 0)
        --end;
    bool opened = false;
    bool first = true;
    for (std::size_t k = 0; k < end; ++k) {
        if (flags[aliases[k]] == 0)
            continue;
        const std::u16string_view alias = index.brands()[aliases[k]].name;
        const bool last = k + 1 == end;
        const std::u16string_view separator = first ? u" [" : u", ";
        first = false;
        // The last alias needs room for "]" only; an earlier one needs 4 characters, for ", ", the
        // cut mark and "]".
        const std::size_t closing = last ? 1 : 2 + kAliasCutMark.size() + 1;
        if (text.size() + separator.size() + alias.size() + closing > kBrandDisplayLimit) {
            // After an appended alias this holds, since those 4 characters were kept free; it can
            // fail only when the name itself leaves too little room, and then no bracket is
            // opened.
            if (text.size() + separator.size() + kAliasCutMark.size() + 1 <= kBrandDisplayLimit) {
                text += separator;
                text += kAliasCutMark;
                opened = true;
            }
            break;
        }
        text += separator;
        text += alias;
        opened = true;
    }
    if (opened)
        text += u"]";
}

std::u16string_view BrandDisplays::of(const SearchIndex& index, std::uint32_t brand,
                                      const std::uint8_t* flags) {
    if ((flags[brand] & kAliasMatched) == 0)
        return index.brands()[brand].name.substr(0, kBrandDisplayLimit);
    scratch_.clear();
    composeBrandDisplay(index, brand, flags, scratch_);
    // The transparent hash allows a lookup by view, without building a string for the key.
    if (const auto found = texts_.find(std::u16string_view(scratch_)); found != texts_.end())
        return *found;
    return *texts_.insert(scratch_).first;
}

}  // namespace quorvel
