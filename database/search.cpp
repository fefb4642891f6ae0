#include <algorithm>
#include <cstring>

#include "database/code_database.h"
#include "database/records.h"

namespace quorvel {

namespace {

constexpr std::uint8_t kOwnNameMatched = 0x1;
constexpr std::uint8_t kAliasMatched = 0x2;
constexpr std::uint32_t kAllTypes = 0xFFFFFFFF;
constexpr std::uint32_t kOddRowBackground = 0xC0C0C0;
constexpr std::uint32_t kEvenRowBackground = 0xE0E0E0;
constexpr std::uint32_t kRowText = 0x000000;
constexpr std::u16string_view kAliasCutMark = u"\u2026";

char16_t upperAscii(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit;
}

}  // namespace

void CodeDatabase::setIgnoreCharacters(std::u16string_view text) {
    const NameFolding previous = folding_;
    folding_.setIgnoreCharacters(text);
    if (!folding_.foldsLike(previous))
        searchIndex_.refold(*this, folding_);
}

std::u16string CodeDatabase::normalize(std::u16string_view text) const {
    return folding_.fold(text);
}

std::vector<SearchRow> CodeDatabase::search(std::uint32_t typeMask, std::u16string_view brandText,
                                            std::u16string_view modelText, std::int32_t maxRows) {
    std::vector<SearchRow> rows;

    // An alias entry of the brand list ("ALDEN [ALDER]") searches for the alias.
    std::u16string brand(brandText.substr(0, brandText.find(u" [")));
    std::transform(brand.begin(), brand.end(), brand.begin(), upperAscii);
    const std::u16string needle = normalize(modelText);
    const std::uint32_t mask = typeMask == 0 ? kAllTypes : typeMask;

    const std::span<const SearchIndex::Brand> brands = searchIndex_.brands();
    std::uint8_t* flags = brandMatchFlags_.get();
    if (flags)
        std::memset(flags, 0, brands.size());
    for (std::size_t i = 0; i < brands.size(); ++i) {
        const std::u16string_view name = brands[i].name;
        if (name.empty() || !name.starts_with(brand))
            continue;
        flags[i] |= kOwnNameMatched;
        if (brands[i].main != SearchIndex::kNoBrand)
            flags[brands[i].main] |= kAliasMatched;
    }

    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxRows, 0, kMaxSearchRows));
    std::vector<std::uint32_t> found;
    searchIndex_.matches(mask, flags, needle, limit, found);

    rows.reserve(found.size());
    std::uint32_t displayBrandId = 0;
    std::u16string display;
    bool displayed = false;
    for (const std::uint32_t r : found) {
        const ModelRecord model = ModelRecord::read(record(slot::kModels, r));
        if (!displayed || model.brandId != displayBrandId) {
            display = brandDisplay(model.brandId);
            displayBrandId = model.brandId;
            displayed = true;
        }
        SearchRow row;
        row.row = static_cast<std::uint32_t>(rows.size() + 1);
        row.typeName = searchIndex_.typeName(model.typeMask);
        row.brand = display;
        row.model = string(model.name);
        row.code = model.codeNumber;
        if (model.keyAssignmentDocument != 0) {
            row.hasKeyAssignment = true;
        } else {
            const auto code = firstCodeRecord(model.codeNumber);
            row.hasKeyAssignment = !code.empty() && CodeRecord::read(code).keyAssignmentDocument > 0;
        }
        row.modelId = model.modelId;
        row.background = row.row % 2 == 1 ? kOddRowBackground : kEvenRowBackground;
        row.textColour = kRowText;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::u16string CodeDatabase::brandDisplay(std::uint32_t brandId) const {
    const std::uint32_t found = findBrand(brandId);
    if (found == kNotFound)
        return {};
    std::u16string text(
        string(BrandRecord::read(record(slot::kBrands, found)).name).substr(0, kBrandDisplayLimit));
    if ((brandMatchFlags_[found] & kAliasMatched) == 0)
        return text;

    std::vector<std::u16string_view> aliases;
    for (const std::uint32_t r : searchIndex_.aliasesOf(found)) {
        if (brandMatchFlags_[r] != 0)
            aliases.push_back(searchIndex_.brands()[r].name);
    }
    // Whole aliases only: when the list does not fit, it ends with the cut mark. Every alias is appended
    // only with room left for the cut mark and the closing bracket after it.
    bool opened = false;
    for (std::size_t k = 0; k < aliases.size(); ++k) {
        const std::u16string_view separator = k == 0 ? u" [" : u", ";
        const bool last = k + 1 == aliases.size();
        const std::size_t closing = last ? 1 : 2 + kAliasCutMark.size() + 1;
        if (text.size() + separator.size() + aliases[k].size() + closing > kBrandDisplayLimit) {
            if (text.size() + separator.size() + kAliasCutMark.size() + 1 <= kBrandDisplayLimit) {
                text += separator;
                text += kAliasCutMark;
                opened = true;
            }
            break;
        }
        text += separator;
        text += aliases[k];
        opened = true;
    }
    if (opened)
        text += u"]";
    return text;
}

}  // namespace quorvel
