#include "database/search_index.h"

#include <algorithm>
#include <limits>

#include "database/code_database.h"
#include "database/records.h"
#include "database/unit_search.h"

namespace quorvel {

namespace {

constexpr std::size_t kTypeMaskOffset = 8;
constexpr std::size_t kBrandIdOffset = 4;
constexpr std::size_t kNameOffset = 16;

// Models come in search order, which groups them by brand: the brand found for one model is usually the
// brand of the next, so the bisection runs once per run rather than once per model.
class BrandLookup {
  public:
    explicit BrandLookup(const CodeDatabase& database) : database_(database) {}
    std::uint32_t recordOf(std::uint32_t brandId) {
        if (!cached_ || brandId != brandId_) {
            brandId_ = brandId;
            record_ = database_.findBrand(brandId);
            cached_ = true;
        }
        return record_;
    }

  private:
    const CodeDatabase& database_;
    std::uint32_t brandId_ = 0;
    std::uint32_t record_ = kNotFound;
    bool cached_ = false;
};

}  // namespace

void SearchIndex::reset() {
    brands_.reset();
    aliasStarts_.reset();
    aliases_.reset();
    typeNames_.reset();
    runs_.reset();
    typeMasks_.reset();
    records_.reset();
    nameStarts_.reset();
    narrowNames_.reset();
    wideNames_.reset();
}

std::size_t SearchIndex::memoryBytes() const {
    return brands_.size() * sizeof(Brand) + typeNames_.size() * sizeof(TypeName) +
           runs_.size() * sizeof(Run) +
           (aliasStarts_.size() + aliases_.size() + typeMasks_.size() + records_.size() +
            nameStarts_.size()) *
               sizeof(std::uint32_t) +
           narrowNames_.size() + wideNames_.size() * sizeof(char16_t);
}

ErrorCode SearchIndex::build(const CodeDatabase& database, const NameFolding& folding) {
    reset();
    if (!listBrands(database) || !listTypes(database) || !layOutModels(database)) {
        reset();
        return kDatabaseNoMemory;
    }
    foldNames(database, folding);
    return kSuccess;
}

bool SearchIndex::listBrands(const CodeDatabase& database) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(
        database.count(slot::kBrands), database.table(slot::kBrands).content().size() / BrandRecord::kSize));
    if (!brands_.allocate(count) || !aliasStarts_.allocate(std::size_t{count} + 1))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const BrandRecord brand = BrandRecord::read(database.record(slot::kBrands, i));
        brands_[i] = {database.string(brand.name),
                      brand.isAlias() ? database.findBrand(brand.mainBrandId) : kNoBrand};
    }

    // Each brand's aliases in display order: counted per brand, then placed.
    const std::span<const std::uint32_t> display = database.indexArray(slot::kBrands, 1);
    const auto listed = [&](std::uint32_t r) { return r < count && brands_[r].main != kNoBrand; };
    std::fill_n(aliasStarts_.data(), aliasStarts_.size(), 0u);
    std::size_t total = 0;
    for (const std::uint32_t r : display) {
        if (listed(r)) {
            ++aliasStarts_[brands_[r].main + 1];
            ++total;
        }
    }
    if (!aliases_.allocate(total))
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        aliasStarts_[i + 1] += aliasStarts_[i];
    std::vector<std::uint32_t> placed(aliasStarts_.data(), aliasStarts_.data() + count);
    for (const std::uint32_t r : display) {
        if (listed(r))
            aliases_[placed[brands_[r].main]++] = r;
    }
    return true;
}

bool SearchIndex::listTypes(const CodeDatabase& database) {
    const std::size_t count =
        std::min<std::size_t>(database.count(slot::kDeviceTypes),
                              database.table(slot::kDeviceTypes).content().size() / DeviceTypeRecord::kSize);
    if (!typeNames_.allocate(count))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const DeviceTypeRecord type =
            DeviceTypeRecord::read(database.record(slot::kDeviceTypes, static_cast<std::uint32_t>(i)));
        typeNames_[i] = {type.typeMask, database.string(type.name)};
    }
    // Sorted by mask, the first in table order leading each.
    std::stable_sort(typeNames_.data(), typeNames_.data() + count,
                     [](const TypeName& a, const TypeName& b) { return a.mask < b.mask; });
    return true;
}

bool SearchIndex::layOutModels(const CodeDatabase& database) {
    // First pass: which models can be results, their brand records and how much room their names need.
    const std::span<const std::uint8_t> models = database.table(slot::kModels).content();
    const std::size_t modelCount = models.size() / ModelRecord::kSize;
    const std::span<const std::uint32_t> order = database.indexArray(slot::kModels, 1);
    BrandLookup lookup(database);
    const auto result = [&](std::uint32_t r, std::uint32_t& typeMask, std::uint32_t& brand) {
        if (r >= modelCount)
            return false;
        const std::uint8_t* record = &models[std::size_t{r} * ModelRecord::kSize];
        typeMask = readLe32(record + kTypeMaskOffset);
        brand = lookup.recordOf(readLe32(record + kBrandIdOffset));
        return typeMask != 0 && brand != kNotFound;
    };
    std::size_t kept = 0;
    std::size_t runs = 0;
    std::uint64_t units = 0;
    bool narrow = true;
    std::uint32_t previousBrand = kNoBrand;
    for (const std::uint32_t r : order) {
        std::uint32_t typeMask = 0;
        std::uint32_t brand = 0;
        if (!result(r, typeMask, brand))
            continue;
        if (kept == 0 || brand != previousBrand)
            ++runs;
        previousBrand = brand;
        ++kept;
        const std::u16string_view name =
            database.string(readLe32(&models[std::size_t{r} * ModelRecord::kSize + kNameOffset]));
        units += name.size() + 1;
        narrow = narrow && std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x100; });
    }
    if (units > std::numeric_limits<std::uint32_t>::max() || !typeMasks_.allocate(kept) ||
        !records_.allocate(kept) || !nameStarts_.allocate(kept + 1) || !runs_.allocate(runs) ||
        !(narrow ? narrowNames_.allocate(static_cast<std::size_t>(units))
                 : wideNames_.allocate(static_cast<std::size_t>(units)))) {
        return false;
    }

    // Second pass: the positions and runs; the names follow in foldNames.
    std::size_t p = 0;
    std::size_t run = 0;
    for (const std::uint32_t r : order) {
        std::uint32_t typeMask = 0;
        std::uint32_t brand = 0;
        if (!result(r, typeMask, brand))
            continue;
        if (p == 0 || brand != runs_[run - 1].brand)
            runs_[run++] = {static_cast<std::uint32_t>(p), brand};
        typeMasks_[p] = typeMask;
        records_[p] = r;
        ++p;
    }
    return true;
}

std::u16string_view SearchIndex::typeName(std::uint32_t typeMask) const {
    const TypeName* const end = typeNames_.data() + typeNames_.size();
    const TypeName* found =
        std::lower_bound(typeNames_.data(), end, typeMask,
                         [](const TypeName& type, std::uint32_t mask) { return type.mask < mask; });
    return found != end && found->mask == typeMask ? found->name : std::u16string_view{};
}

void SearchIndex::refold(const CodeDatabase& database, const NameFolding& folding) {
    if (nameStarts_.size() > 0)
        foldNames(database, folding);
}

void SearchIndex::foldNames(const CodeDatabase& database, const NameFolding& folding) {
    if (wideNames_.size() > 0) {
        foldNames(database, folding, wideNames_.data());
    } else {
        foldNames(database, folding, narrowNames_.data());
    }
}

template <typename Unit>
void SearchIndex::foldNames(const CodeDatabase& database, const NameFolding& folding, Unit* const base) {
    Unit* out = base;
    const std::size_t positions = records_.size();
    for (std::size_t p = 0; p < positions; ++p) {
        nameStarts_[p] = static_cast<std::uint32_t>(out - base);
        const auto record = database.record(slot::kModels, records_[p]);
        out = folding.fold(database.string(readLe32(&record[kNameOffset])), out);
        *out++ = 0;
    }
    nameStarts_[positions] = static_cast<std::uint32_t>(out - base);
}

void SearchIndex::matches(std::uint32_t mask, const std::uint8_t* flags, std::u16string_view needle,
                          std::size_t limit, std::vector<std::uint32_t>& records) const {
    records.clear();
    // No stored name holds a 0 unit (the names are laid out with one between them), and narrow names none
    // from 0x100 on.
    const bool wide = wideNames_.size() > 0;
    const auto unmatched = [wide](char16_t unit) { return unit == 0 || (!wide && unit >= 0x100); };
    if (limit == 0 || std::any_of(needle.begin(), needle.end(), unmatched))
        return;
    std::vector<std::uint8_t> narrowNeedle(needle.begin(), needle.end());

    const std::size_t runCount = runs_.size();
    const auto positions = static_cast<std::uint32_t>(typeMasks_.size());
    for (std::size_t k = 0; k < runCount && records.size() < limit;) {
        if (flags[runs_[k].brand] == 0) {
            ++k;
            continue;
        }
        // Runs of matching brands next to each other are one stretch of models and of names.
        const std::uint32_t begin = runs_[k].first;
        while (k < runCount && flags[runs_[k].brand] != 0)
            ++k;
        const std::uint32_t end = k < runCount ? runs_[k].first : positions;
        if (needle.empty()) {
            for (std::uint32_t p = begin; p < end && records.size() < limit; ++p) {
                if ((typeMasks_[p] & mask) != 0)
                    records.push_back(records_[p]);
            }
        } else if (wide) {
            nameMatches<char16_t>(wideNames_.data(), begin, end, mask, needle, limit, records);
        } else {
            nameMatches<std::uint8_t>(narrowNames_.data(), begin, end, mask, narrowNeedle, limit, records);
        }
    }
}

template <typename Unit>
void SearchIndex::nameMatches(const Unit* const names, std::uint32_t begin, std::uint32_t end,
                              std::uint32_t mask, std::span<const Unit> needle, std::size_t limit,
                              std::vector<std::uint32_t>& records) const {
    const std::uint32_t* const starts = nameStarts_.data();
    const Unit* const stop = names + starts[end];
    std::uint32_t p = begin;
    while (p < end && records.size() < limit) {
        const Unit* hit = findUnits(names + starts[p], stop, needle);
        if (hit == stop)
            return;
        // The model whose name holds the hit: the last one starting at or before it.
        const auto offset = static_cast<std::uint32_t>(hit - names);
        p = static_cast<std::uint32_t>(std::upper_bound(starts + p, starts + end, offset) - starts - 1);
        if ((typeMasks_[p] & mask) != 0)
            records.push_back(records_[p]);
        ++p;
    }
}

}  // namespace quorvel
