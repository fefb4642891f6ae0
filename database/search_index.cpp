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
    runs_.reset();
    typeMasks_.reset();
    records_.reset();
    nameStarts_.reset();
    names_.reset();
}

std::size_t SearchIndex::memoryBytes() const {
    return brands_.size() * sizeof(Brand) + runs_.size() * sizeof(Run) +
           (typeMasks_.size() + records_.size() + nameStarts_.size()) * sizeof(std::uint32_t) +
           names_.size() * sizeof(char16_t);
}

ErrorCode SearchIndex::build(const CodeDatabase& database, const NameFolding& folding) {
    reset();
    const std::uint32_t brandCount = static_cast<std::uint32_t>(std::min<std::size_t>(
        database.count(slot::kBrands), database.table(slot::kBrands).content().size() / BrandRecord::kSize));
    if (!brands_.allocate(brandCount))
        return kDatabaseNoMemory;
    for (std::uint32_t i = 0; i < brandCount; ++i) {
        const BrandRecord brand = BrandRecord::read(database.record(slot::kBrands, i));
        brands_[i] = {database.string(brand.name),
                      brand.isAlias() ? database.findBrand(brand.mainBrandId) : kNoBrand};
    }

    // First pass: which models can be results, their brand records and how much room their names need.
    // The brand records are kept in nameStarts_ until the names are laid out.
    const std::span<const std::uint8_t> models = database.table(slot::kModels).content();
    const std::size_t modelCount = models.size() / ModelRecord::kSize;
    const std::span<const std::uint32_t> order = database.indexArray(slot::kModels, 1);
    std::size_t kept = 0;
    std::size_t runs = 0;
    std::uint64_t units = 0;
    BrandLookup lookup(database);
    std::uint32_t previousBrand = kNoBrand;
    for (const std::uint32_t r : order) {
        if (r >= modelCount)
            continue;
        const std::uint8_t* record = &models[std::size_t{r} * ModelRecord::kSize];
        if (readLe32(record + kTypeMaskOffset) == 0)
            continue;
        const std::uint32_t brand = lookup.recordOf(readLe32(record + kBrandIdOffset));
        if (brand == kNotFound)
            continue;
        if (kept == 0 || brand != previousBrand)
            ++runs;
        previousBrand = brand;
        ++kept;
        units += database.string(readLe32(record + kNameOffset)).size() + 1;
    }
    if (units > std::numeric_limits<std::uint32_t>::max() || !typeMasks_.allocate(kept) ||
        !records_.allocate(kept) || !nameStarts_.allocate(kept + 1) || !runs_.allocate(runs) ||
        !names_.allocate(static_cast<std::size_t>(units))) {
        reset();
        return kDatabaseNoMemory;
    }

    std::size_t p = 0;
    std::size_t run = 0;
    for (const std::uint32_t r : order) {
        if (r >= modelCount)
            continue;
        const std::uint8_t* record = &models[std::size_t{r} * ModelRecord::kSize];
        const std::uint32_t typeMask = readLe32(record + kTypeMaskOffset);
        if (typeMask == 0)
            continue;
        const std::uint32_t brand = lookup.recordOf(readLe32(record + kBrandIdOffset));
        if (brand == kNotFound)
            continue;
        if (p == 0 || brand != runs_[run - 1].brand)
            runs_[run++] = {static_cast<std::uint32_t>(p), brand};
        typeMasks_[p] = typeMask;
        records_[p] = r;
        ++p;
    }
    foldNames(database, folding);
    return kSuccess;
}

void SearchIndex::refold(const CodeDatabase& database, const NameFolding& folding) {
    if (nameStarts_.size() > 0)
        foldNames(database, folding);
}

void SearchIndex::foldNames(const CodeDatabase& database, const NameFolding& folding) {
    char16_t* const base = names_.data();
    char16_t* out = base;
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
    // No stored name holds a 0 unit; the names are laid out with one between them.
    if (limit == 0 || needle.find(u'\0') != std::u16string_view::npos)
        return;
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
        if (!needle.empty()) {
            nameMatches(begin, end, mask, needle, limit, records);
            continue;
        }
        for (std::uint32_t p = begin; p < end; ++p) {
            if ((typeMasks_[p] & mask) == 0)
                continue;
            records.push_back(records_[p]);
            if (records.size() == limit)
                return;
        }
    }
}

void SearchIndex::nameMatches(std::uint32_t begin, std::uint32_t end, std::uint32_t mask,
                              std::u16string_view needle, std::size_t limit,
                              std::vector<std::uint32_t>& records) const {
    const char16_t* const base = names_.data();
    const char16_t* const stop = base + nameStarts_[end];
    const std::uint32_t* const starts = nameStarts_.data();
    std::uint32_t p = begin;
    while (p < end) {
        const char16_t* hit = findUnits(base + starts[p], stop, needle);
        if (hit == stop)
            return;
        // The model whose name holds the hit: the last one starting at or before it.
        const auto offset = static_cast<std::uint32_t>(hit - base);
        p = static_cast<std::uint32_t>(std::upper_bound(starts + p, starts + end, offset) - starts - 1);
        if ((typeMasks_[p] & mask) != 0) {
            records.push_back(records_[p]);
            if (records.size() == limit)
                return;
        }
        ++p;
    }
}

}  // namespace quorvel
