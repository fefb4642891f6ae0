#include "database/search_index.h"

#include <algorithm>
#include <limits>

#include "database/code_database.h"
#include "database/prefetch.h"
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

constexpr std::size_t kRecordAhead = 16;
constexpr std::size_t kNameAhead = 8;

// The strings of the heap, read as the queries do (an index outside the heap is the empty string).
class HeapReader {
  public:
    explicit HeapReader(const CodeDatabase& database) {
        const DatabaseTable& heap = database.table(slot::kStrings);
        units_ = reinterpret_cast<const char16_t*>(heap.content().data());
        size_ = heap.entry.recordSize == sizeof(char16_t) ? heap.content().size() / sizeof(char16_t) : 0;
    }
    std::u16string_view string(std::size_t index) const {
        if (index >= size_)
            return {};
        std::size_t end = index;
        while (end < size_ && units_[end] != 0)
            ++end;
        return {units_ + index, end - index};
    }
    // Where a string starts; nullptr outside the heap.
    const char16_t* at(std::size_t index) const { return index < size_ ? units_ + index : nullptr; }

  private:
    const char16_t* units_ = nullptr;
    std::size_t size_ = 0;
};

// The model records and their names in the order of a list of record numbers (the search order), reading
// ahead: the records lie in storage order and the names wherever the heap has them, so each step would
// wait for two misses in turn; asked for a few steps early, the misses of many steps overlap.
class ModelReader {
  public:
    ModelReader(const CodeDatabase& database, std::span<const std::uint32_t> numbers)
        : numbers_(numbers), heap_(database) {
        const DatabaseTable& models = database.table(slot::kModels);
        models_ = models.content().data();
        count_ = models.content().size() / ModelRecord::kSize;
    }

    std::size_t size() const { return numbers_.size(); }
    std::uint32_t number(std::size_t i) const { return numbers_[i]; }
    // The record of the i-th number, nullptr when it lies outside the table. Asks for the record and the
    // name of numbers a few steps on (here, where the result is used: a function doing nothing but that
    // would count as having no effect and be dropped).
    const std::uint8_t* record(std::size_t i) const {
        if (i + kRecordAhead < numbers_.size() && numbers_[i + kRecordAhead] < count_)
            prefetch(models_ + std::size_t{numbers_[i + kRecordAhead]} * ModelRecord::kSize);
        if (i + kNameAhead < numbers_.size() && numbers_[i + kNameAhead] < count_) {
            const std::size_t name =
                readLe32(models_ + std::size_t{numbers_[i + kNameAhead]} * ModelRecord::kSize + kNameOffset);
            if (const char16_t* units = heap_.at(name))
                prefetch(units);
        }
        return numbers_[i] < count_ ? models_ + std::size_t{numbers_[i]} * ModelRecord::kSize : nullptr;
    }
    std::u16string_view name(const std::uint8_t* record) const {
        return heap_.string(readLe32(record + kNameOffset));
    }

  private:
    std::span<const std::uint32_t> numbers_;
    HeapReader heap_;
    const std::uint8_t* models_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace

void SearchIndex::reset() {
    brands_.reset();
    aliasStarts_.reset();
    aliases_.reset();
    typeNames_.reset();
    runs_.reset();
    runCount_ = 0;
    positions_ = 0;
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
    // The heap index of each name waits where its start goes.
    foldNames(database, folding, [this](std::size_t p) { return nameStarts_[p]; });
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
    // Which models can be results, their runs and how much room their names need. The arrays are sized for
    // the whole order (every model of a sound file is kept); each name's heap index waits in nameStarts_
    // until the names are laid out.
    const ModelReader models(database, database.indexArray(slot::kModels, 1));
    const std::size_t n = models.size();
    if (!typeMasks_.allocate(n) || !records_.allocate(n) || !nameStarts_.allocate(n + 1))
        return false;
    BrandLookup lookup(database);
    std::size_t kept = 0;
    std::size_t runs = 0;
    std::uint64_t units = 0;
    bool narrow = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* record = models.record(i);
        if (!record)
            continue;
        const std::uint32_t typeMask = readLe32(record + kTypeMaskOffset);
        const std::uint32_t brand = lookup.recordOf(readLe32(record + kBrandIdOffset));
        if (typeMask == 0 || brand == kNotFound)
            continue;
        if (runs == 0 || brand != runs_[runs - 1].brand) {
            if (runs == runs_.size() && !runs_.resize(std::max<std::size_t>(64, 2 * runs)))
                return false;
            runs_[runs++] = {static_cast<std::uint32_t>(kept), brand};
        }
        typeMasks_[kept] = typeMask;
        records_[kept] = models.number(i);
        nameStarts_[kept] = readLe32(record + kNameOffset);
        ++kept;
        const std::u16string_view name = models.name(record);
        units += name.size() + 1;
        narrow = narrow && std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x100; });
    }
    positions_ = kept;
    runCount_ = runs;
    return units <= std::numeric_limits<std::uint32_t>::max() &&
           (narrow ? narrowNames_.allocate(static_cast<std::size_t>(units))
                   : wideNames_.allocate(static_cast<std::size_t>(units)));
}

std::u16string_view SearchIndex::typeName(std::uint32_t typeMask) const {
    const TypeName* const end = typeNames_.data() + typeNames_.size();
    const TypeName* found =
        std::lower_bound(typeNames_.data(), end, typeMask,
                         [](const TypeName& type, std::uint32_t mask) { return type.mask < mask; });
    return found != end && found->mask == typeMask ? found->name : std::u16string_view{};
}

void SearchIndex::refold(const CodeDatabase& database, const NameFolding& folding) {
    if (nameStarts_.size() == 0)
        return;
    const ModelReader models(database, {records_.data(), positions_});
    foldNames(database, folding,
              [&models](std::size_t p) { return readLe32(models.record(p) + kNameOffset); });
}

template <typename NameIndexOf>
void SearchIndex::foldNames(const CodeDatabase& database, const NameFolding& folding,
                            NameIndexOf nameIndexOf) {
    if (wideNames_.size() > 0) {
        foldNames(database, folding, nameIndexOf, wideNames_.data());
    } else {
        foldNames(database, folding, nameIndexOf, narrowNames_.data());
    }
}

template <typename NameIndexOf, typename Unit>
void SearchIndex::foldNames(const CodeDatabase& database, const NameFolding& folding, NameIndexOf nameIndexOf,
                            Unit* const base) {
    const HeapReader heap(database);
    Unit* out = base;
    for (std::size_t p = 0; p < positions_; ++p) {
        if (p + kNameAhead < positions_) {
            if (const char16_t* units = heap.at(nameIndexOf(p + kNameAhead)))
                prefetch(units);
        }
        const std::u16string_view name = heap.string(nameIndexOf(p));
        nameStarts_[p] = static_cast<std::uint32_t>(out - base);
        out = folding.fold(name, out);
        *out++ = 0;
    }
    nameStarts_[positions_] = static_cast<std::uint32_t>(out - base);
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

    const std::size_t runCount = runCount_;
    const auto positions = static_cast<std::uint32_t>(positions_);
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
