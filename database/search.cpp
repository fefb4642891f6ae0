/*
 * Searches the catalogue by device type, brand prefix and model text, and fills the rows to show.
 * `search` first flags the matching brands, then lets the search index pick positions among their
 * models, and last turns each position into a row. The flags stay in brandMatchFlags_ after the
 * search, and brandDisplay composes its text with them. setIgnoreCharacters changes the folding
 * that stored names and search text share.
 */
#include <algorithm>
#include <cstring>

#include "database/brand_displays.h"
#include "database/code_database.h"

namespace quorvel {

namespace {

constexpr std::uint32_t kAllTypes = 0xFFFFFFFF;
constexpr std::uint32_t kOddRowBackground = 0xC0C0C0;
constexpr std::uint32_t kEvenRowBackground = 0xE0E0E0;
constexpr std::uint32_t kRowText = 0x000000;

// Changes a to z only; other letters stay as they are. Stored brand names are compared without any
// conversion.
char16_t upperAscii(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit;
}

}  // namespace

void CodeDatabase::setIgnoreCharacters(std::u16string_view text) {
    const NameFolding previous = folding_;
    folding_.setIgnoreCharacters(text);
    if (folding_.foldsLike(previous))
        return;
    // The text index is built from the folded names and their starts, which refold overwrites in
    // place. Its building has to stop first and begin again on the new names.
    stopTextIndex();
    searchIndex_.refold(*this, folding_);
    startTextIndex();
}

std::u16string CodeDatabase::normalize(std::u16string_view text) const {
    return folding_.fold(text);
}

std::vector<SearchRow> CodeDatabase::search(std::uint32_t typeMask, std::u16string_view brandText,
                                            std::u16string_view modelText, std::int32_t maxRows) {
    // An alias entry of the brand list ("ALDEN [ALDER]") searches for the alias.
    std::u16string brand(brandText.substr(0, brandText.find(u" [")));
    std::transform(brand.begin(), brand.end(), brand.begin(), upperAscii);
    const std::u16string needle = normalize(modelText);
    const std::uint32_t mask = typeMask == 0 ? kAllTypes : typeMask;

    const std::span<const SearchIndex::Brand> brands = searchIndex_.brands();
    std::uint8_t* flags = brandMatchFlags_.get();
    if (flags)
        std::memset(flags, 0, brands.size());
    // An empty brand text is a prefix of every name, so it flags each brand that has one. A
    // matching alias also flags its main brand, which brings in the models listed under that
    // brand.
    for (std::size_t i = 0; i < brands.size(); ++i) {
        const std::u16string_view name = brands[i].name;
        if (name.empty() || !name.starts_with(brand))
            continue;
        flags[i] |= kOwnNameMatched;
        if (brands[i].main != SearchIndex::kNoBrand)
            flags[brands[i].main] |= kAliasMatched;
    }

    // A negative maxRows becomes 0, which finds nothing.
    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxRows, 0, kMaxSearchRows));
    std::vector<std::uint32_t> found;
    searchIndex_.matches(mask, flags, needle, limit, found);

    // Rows are filled from what the search layout keeps in search order; the brand text is looked up when
    // the brand changes from one row to the next.
    std::vector<SearchRow> rows(found.size());
    const DatabaseTable& heap = tables_[slot::kStrings];
    const auto* units = reinterpret_cast<const char16_t*>(heap.content().data());
    // brandAt only moves this forward, so the loop counts on positions in ascending order. It must
    // start at 0 for each search.
    std::size_t run = 0;
    std::uint32_t shownBrand = SearchIndex::kNoBrand;
    std::u16string_view display;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const SearchIndex::RowFacts& facts = searchIndex_.rowFacts(found[i]);
        const std::uint32_t brandRecord = searchIndex_.brandAt(found[i], run);
        if (brandRecord != shownBrand) {
            display = brandDisplays_.of(searchIndex_, brandRecord, flags);
            shownBrand = brandRecord;
        }
        SearchRow& row = rows[i];
        row.row = static_cast<std::uint32_t>(i + 1);
        row.typeName = searchIndex_.typeNameAt(facts.type);
        row.brand = display;
        row.model = facts.nameLength == 0 ? std::u16string_view{}
                                          : std::u16string_view(units + facts.name, facts.nameLength);
        row.code = facts.code;
        row.hasKeyAssignment = facts.keyAssignment;
        row.modelId = facts.modelId;
        // Rows count from 1, so the first one gets the odd background.
        row.background = row.row % 2 == 1 ? kOddRowBackground : kEvenRowBackground;
        row.textColour = kRowText;
    }
    return rows;
}

// The text can differ after another search, since the flags are those of the latest one. An
// unknown brand gives an empty text.
std::u16string CodeDatabase::brandDisplay(std::uint32_t brandId) const {
    const std::uint32_t found = findBrand(brandId);
    std::u16string text;
    if (found != kNotFound && found < searchIndex_.brands().size())
        composeBrandDisplay(searchIndex_, found, brandMatchFlags_.get(), text);
    return text;
}

}  // namespace quorvel
