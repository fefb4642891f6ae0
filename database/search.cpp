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
    ignoreCharacters_.assign(text);
    for (char16_t unit = 0; unit < asciiFold_.size(); ++unit) {
        asciiFold_[unit] = ignoreCharacters_.find(unit) == std::u16string::npos ? upperAscii(unit) : 0;
    }
}

bool CodeDatabase::ignored(char16_t unit) const {
    return ignoreCharacters_.find(unit) != std::u16string::npos;
}

std::u16string CodeDatabase::normalize(std::u16string_view text) const {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit < asciiFold_.size()) {
            // The terminator is never part of a text; a 0 unit in the middle of one is kept as it stands.
            if (unit == 0) {
                out.push_back(unit);
            } else if (const char16_t folded = asciiFold_[unit]) {
                out.push_back(folded);
            }
        } else if (!ignored(unit)) {
            out.push_back(unit);
        }
    }
    return out;
}

std::vector<SearchRow> CodeDatabase::search(std::uint32_t typeMask, std::u16string_view brandText,
                                            std::u16string_view modelText, std::int32_t maxRows) {
    std::vector<SearchRow> rows;

    // An alias entry of the brand list ("ALDEN [ALDER]") searches for the alias.
    std::u16string brand(brandText.substr(0, brandText.find(u" [")));
    std::transform(brand.begin(), brand.end(), brand.begin(), upperAscii);
    const std::u16string needle = normalize(modelText);
    const std::uint32_t mask = typeMask == 0 ? kAllTypes : typeMask;

    const std::uint32_t brandCount =
        static_cast<std::uint32_t>(tables_[slot::kBrands].content().size() / BrandRecord::kSize);
    std::uint8_t* flags = brandMatchFlags_.get();
    if (flags)
        std::memset(flags, 0, brandCount);
    for (std::uint32_t i = 0; i < brandCount; ++i) {
        const BrandRecord candidate = BrandRecord::read(record(slot::kBrands, i));
        const std::u16string_view name = string(candidate.name);
        if (name.empty() || !name.starts_with(brand))
            continue;
        flags[i] |= kOwnNameMatched;
        if (candidate.isAlias()) {
            const std::uint32_t main = findBrand(candidate.mainBrandId);
            if (main != kNotFound)
                flags[main] |= kAliasMatched;
        }
    }

    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxRows, 0, kMaxSearchRows));
    if (limit == 0)
        return rows;

    const DatabaseTable& models = tables_[slot::kModels];
    const std::uint8_t* modelBytes = models.data();
    const std::uint32_t modelCount = static_cast<std::uint32_t>(models.content().size() / ModelRecord::kSize);
    const std::span<const std::uint8_t> heapBytes = tables_[slot::kStrings].content();
    const char16_t* heap = reinterpret_cast<const char16_t*>(heapBytes.data());
    const std::size_t heapUnits = tables_[slot::kStrings].entry.recordSize == sizeof(char16_t)
                                      ? heapBytes.size() / sizeof(char16_t)
                                      : 0;

    // Models come in search order, which groups them by brand: the brand found for one model is usually
    // the brand of the next, so the bisection runs once per brand rather than once per model.
    std::uint32_t cachedBrandId = 0;
    std::uint8_t cachedFlags = 0;
    bool cached = false;
    std::u16string name;
    name.reserve(256);
    std::uint32_t displayBrandId = 0;
    std::u16string display;
    bool displayed = false;

    for (const std::uint32_t r : indexArray(slot::kModels, 1)) {
        if (r >= modelCount)
            continue;
        const std::uint8_t* bytes = modelBytes + std::size_t{r} * ModelRecord::kSize;
        if ((readLe32(bytes + 8) & mask) == 0)
            continue;
        const std::uint32_t brandId = readLe32(bytes + 4);
        if (!cached || brandId != cachedBrandId) {
            const std::uint32_t found = findBrand(brandId);
            cachedBrandId = brandId;
            cachedFlags = found == kNotFound ? 0 : flags[found];
            cached = true;
        }
        if (cachedFlags == 0)
            continue;

        const std::uint32_t nameIndex = readLe32(bytes + 16);
        if (!needle.empty()) {
            name.clear();
            for (std::size_t u = nameIndex; u < heapUnits && heap[u] != 0; ++u) {
                const char16_t unit = heap[u];
                if (unit < asciiFold_.size()) {
                    if (const char16_t folded = asciiFold_[unit])
                        name.push_back(folded);
                } else if (!ignored(unit)) {
                    name.push_back(unit);
                }
            }
            if (name.find(needle) == std::u16string::npos)
                continue;
        }

        const ModelRecord model = ModelRecord::read({bytes, ModelRecord::kSize});
        if (!displayed || brandId != displayBrandId) {
            display = brandDisplay(brandId);
            displayBrandId = brandId;
            displayed = true;
        }
        SearchRow row;
        row.row = static_cast<std::uint32_t>(rows.size() + 1);
        row.typeName = typeName(model.typeMask);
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
        if (rows.size() == limit)
            break;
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
    for (const std::uint32_t r : indexArray(slot::kBrands, 1)) {
        const auto bytes = record(slot::kBrands, r);
        if (bytes.empty() || brandMatchFlags_[r] == 0)
            continue;
        const BrandRecord alias = BrandRecord::read(bytes);
        if (alias.mainBrandId == brandId)
            aliases.push_back(string(alias.name));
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
