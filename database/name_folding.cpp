/*
 * Turns an ignore set into a table for units below 0x80 and a sorted list for the rest, which
 * folding and comparing then use instead of the set itself.
 */
#include "database/name_folding.h"

#include <algorithm>

namespace quorvel {

NameFolding::NameFolding(std::u16string_view ignore) {
    setIgnoreCharacters(ignore);
}

void NameFolding::setIgnoreCharacters(std::u16string_view ignore) {
    ignore_.assign(ignore);
    for (std::size_t unit = 0; unit < kAsciiUnits; ++unit) {
        const auto u = static_cast<char16_t>(unit);
        // Tests the unit before it is upper-cased: ignoring 'a' drops 'a' but keeps 'A'.
        const bool dropped = u != 0 && ignore_.find(u) != std::u16string::npos;
        ascii_[unit] =
            dropped ? kDropped : (u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - u'a' + u'A') : u);
    }
    wideIgnored_.clear();
    for (const char16_t unit : ignore_) {
        if (unit >= kAsciiUnits)
            wideIgnored_.push_back(unit);
    }
    std::sort(wideIgnored_.begin(), wideIgnored_.end());
    wideIgnored_.erase(std::unique(wideIgnored_.begin(), wideIgnored_.end()), wideIgnored_.end());
}

bool NameFolding::foldsLike(const NameFolding& other) const {
    // Compares the derived data, so order and repeats do not matter: "-/" and "/--" fold alike.
    return ascii_ == other.ascii_ && wideIgnored_ == other.wideIgnored_;
}

bool NameFolding::ignoresWide(char16_t unit) const {
    return std::binary_search(wideIgnored_.begin(), wideIgnored_.end(), unit);
}

std::u16string NameFolding::fold(std::u16string_view text) const {
    // Folding never lengthens a text: with '-' ignored, "ab-1" gets 4 units of room and is cut to
    // "AB1".
    std::u16string out(text.size(), u'\0');
    out.resize(static_cast<std::size_t>(fold(text, out.data()) - out.data()));
    return out;
}

}  // namespace quorvel
