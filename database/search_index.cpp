#include "database/search_index.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "database/code_database.h"
#include "database/parallel_work.h"
#include "database/prefetch.h"
#include "database/records.h"
#include "database/unit_search.h"

namespace quorvel {

namespace {

constexpr std::size_t kBrandIdOffset = 4;
constexpr std::size_t kTypeMaskOffset = 8;
constexpr std::size_t kNameOffset = 16;
// How many steps ahead a walk over the search order asks for a model's record and for its name.
constexpr std::size_t kRecordAhead = 16;
constexpr std::size_t kNameAhead = 8;
// A part of the search order laid out by a thread of its own has at least this many models: small enough
// that a catalogue of some tens of thousands is laid out by several threads too.
constexpr std::size_t kSmallestPart = 4096;
// A load builds the layout while other threads still inflate the largest tables, so fewer processors than
// threads may be free: with several parts for each thread, those that are free share the parts out evenly.
constexpr std::size_t kPartsPerThread = 4;
// The units of every this many names are counted to tell rare units from common ones.
constexpr std::size_t kCountedNames = 16;
// The names of a list of the text index are looked at one by one only when its list takes at most one
// byte for every this many models; a longer list costs more than a scan.
constexpr std::size_t kModelsPerListByte = 16;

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

// Whether the first code record (table order) of a code number has a key-assignment document. Where the
// code numbers are dense (numbered from 1 with small gaps, as catalogues number them), two bits per number
// answer it, made in one pass over the code table; other numbers are looked up.
struct SearchIndex::CodeDocuments {
    // Numbers up to this many times the records are dense enough.
    static constexpr std::uint64_t kNumbersPerRecord = 16;

    explicit CodeDocuments(const CodeDatabase& database) : database(database) {
        const std::span<const std::uint8_t> codes = database.table(slot::kCodes).content();
        const std::size_t n = codes.size() / CodeRecord::kSize;
        std::uint32_t largest = 0;
        for (std::size_t r = 0; r < n; ++r)
            largest = std::max(largest, readLe32(codes.data() + r * CodeRecord::kSize));
        if (n == 0 || largest >= kNumbersPerRecord * n + 1024)
            return;
        const std::size_t words = largest / 64 + 1;
        if (!seen.allocate(words) || !document.allocate(words)) {
            seen.reset();
            return;
        }
        std::fill_n(seen.data(), words, 0);
        std::fill_n(document.data(), words, 0);
        for (std::size_t r = 0; r < n; ++r) {
            const CodeRecord code = CodeRecord::read(codes.subspan(r * CodeRecord::kSize, CodeRecord::kSize));
            const std::uint64_t bit = std::uint64_t{1} << (code.codeNumber % 64);
            if ((seen[code.codeNumber / 64] & bit) != 0)
                continue;
            seen[code.codeNumber / 64] |= bit;
            if (code.keyAssignmentDocument > 0)
                document[code.codeNumber / 64] |= bit;
        }
    }

    bool of(std::uint32_t codeNumber) const {
        if (seen.size() > 0) {
            if (codeNumber / 64 >= seen.size())
                return false;
            return (document[codeNumber / 64] >> (codeNumber % 64) & 1) != 0;
        }
        const std::span<const std::uint8_t> code = database.firstCodeRecord(codeNumber);
        return !code.empty() && CodeRecord::read(code).keyAssignmentDocument > 0;
    }

    const CodeDatabase& database;
    OwnedArray<std::uint64_t> seen;
    OwnedArray<std::uint64_t> document;
};

void SearchIndex::reset() {
    text_.reset();
    brands_.reset();
    aliasStarts_.reset();
    aliases_.reset();
    typeNames_.reset();
    runs_.reset();
    runCount_ = 0;
    positions_ = 0;
    typeMasks_.reset();
    rows_.reset();
    nameStarts_.reset();
    narrowNames_.reset();
    wideNames_.reset();
}

std::size_t SearchIndex::memoryBytes() const {
    return brands_.size() * sizeof(Brand) + typeNames_.size() * sizeof(TypeName) +
           runs_.size() * sizeof(Run) + rows_.size() * sizeof(RowFacts) +
           (aliasStarts_.size() + aliases_.size() + typeMasks_.size() + nameStarts_.size()) *
               sizeof(std::uint32_t) +
           narrowNames_.size() + wideNames_.size() * sizeof(char16_t) + textIndexBytes();
}

// One stretch of the search order, laid out by one thread.
struct SearchIndex::Part {
    std::size_t begin = 0;  // entries of the order
    std::size_t end = 0;
    std::size_t kept = 0;     // models kept: placed from position `begin` on until the parts are joined
    std::uint64_t units = 0;  // room their names take unfolded
    bool narrow = true;
    OwnedArray<Run> runs;  // their first positions counted from the part's first
    std::size_t runCount = 0;
    bool complete = true;        // false when the memory for its runs could not be had
    std::size_t first = 0;       // position of its first model once the parts are joined
    std::uint64_t nameBase = 0;  // where its names start
};

ErrorCode SearchIndex::build(const CodeDatabase& database, const NameFolding& folding, PartRunner& runner) {
    // The arrays keep their memory where they come out the same size as before (a reload).
    text_.reset();
    runCount_ = 0;
    positions_ = 0;
    const std::span<const std::uint32_t> order = database.indexArray(slot::kModels, 1);
    const std::size_t n = order.size();
    // The arrays are sized for the whole order: every model of a sound file is kept.
    if (!listBrands(database) || !listTypes(database) || !typeMasks_.allocate(n) || !rows_.allocate(n) ||
        !nameStarts_.allocate(n + 1)) {
        reset();
        return kDatabaseNoMemory;
    }
    const std::size_t workers = std::max<std::size_t>(runner.threads(), 1);
    std::vector<Part> parts(
        std::clamp<std::size_t>(n / kSmallestPart, 1, workers == 1 ? 1 : workers * kPartsPerThread));
    for (std::size_t j = 0; j < parts.size(); ++j) {
        parts[j].begin = n * j / parts.size();
        parts[j].end = n * (j + 1) / parts.size();
    }
    const CodeDocuments documents(database);
    runner.run(parts.size(), [&](std::size_t j) { layOutPart(database, order, documents, parts[j]); });
    if (!join(parts)) {
        reset();
        return kDatabaseNoMemory;
    }
    runner.run(parts.size(), [&](std::size_t j) {
        if (wideNames_.size() > 0) {
            foldPart(database, folding, parts[j], wideNames_.data());
        } else {
            foldPart(database, folding, parts[j], narrowNames_.data());
        }
    });
    nameStarts_[positions_] = static_cast<std::uint32_t>(std::max(narrowNames_.size(), wideNames_.size()));
    if (wideNames_.size() > 0) {
        countUnits(wideNames_.data());
    } else {
        countUnits(narrowNames_.data());
    }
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

// Which models of the part can be results, their runs and how much room their names need; each name's
// heap index waits in nameStarts_ until the names are laid out.
void SearchIndex::layOutPart(const CodeDatabase& database, std::span<const std::uint32_t> order,
                             const CodeDocuments& documents, Part& part) {
    const ModelReader models(database, order.subspan(part.begin, part.end - part.begin));
    BrandLookup lookup(database);
    // The type of each mask met, by a hash of the mask: masks repeat, and each lookup is a bisection. Mask 0,
    // never looked up, marks an entry not yet used.
    std::array<std::pair<std::uint32_t, std::uint32_t>, 64> types{};
    for (std::size_t i = 0; i < models.size(); ++i) {
        const std::uint8_t* record = models.record(i);
        if (!record)
            continue;
        const std::uint32_t typeMask = readLe32(record + kTypeMaskOffset);
        const std::uint32_t brand = lookup.recordOf(readLe32(record + kBrandIdOffset));
        if (typeMask == 0 || brand == kNotFound)
            continue;
        if (part.runCount == 0 || brand != part.runs[part.runCount - 1].brand) {
            if (part.runCount == part.runs.size() &&
                !part.runs.resize(std::max<std::size_t>(64, 2 * part.runCount))) {
                part.complete = false;
                return;
            }
            part.runs[part.runCount++] = {static_cast<std::uint32_t>(part.kept), brand};
        }
        const std::size_t p = part.begin + part.kept++;
        const ModelRecord model = ModelRecord::read({record, ModelRecord::kSize});
        const std::u16string_view name = models.name(record);
        typeMasks_[p] = typeMask;
        nameStarts_[p] = model.name;
        auto& type = types[(typeMask * 0x9E3779B9u) >> 26];
        if (type.first != typeMask)
            type = {typeMask, typeOf(typeMask)};
        rows_[p] = {model.modelId, model.codeNumber,
                    model.name,    static_cast<std::uint32_t>(name.size()),
                    type.second,   model.keyAssignmentDocument != 0 || documents.of(model.codeNumber)};
        part.units += name.size() + 1;
        part.narrow =
            part.narrow && std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x100; });
    }
}

// Places the parts one after the other: their models, their runs (one run going on across a boundary), the
// room for their names.
bool SearchIndex::join(std::vector<Part>& parts) {
    std::size_t positions = 0;
    std::uint64_t units = 0;
    std::size_t runs = 0;
    bool narrow = true;
    for (Part& part : parts) {
        if (!part.complete)
            return false;
        part.first = positions;
        part.nameBase = units;
        if (part.first != part.begin) {
            std::copy_n(typeMasks_.data() + part.begin, part.kept, typeMasks_.data() + part.first);
            std::copy_n(rows_.data() + part.begin, part.kept, rows_.data() + part.first);
            std::copy_n(nameStarts_.data() + part.begin, part.kept, nameStarts_.data() + part.first);
        }
        positions += part.kept;
        units += part.units;
        runs += part.runCount;
        narrow = narrow && part.narrow;
    }
    positions_ = positions;
    if (units > std::numeric_limits<std::uint32_t>::max() || !runs_.allocate(runs) ||
        !(narrow ? narrowNames_.allocate(static_cast<std::size_t>(units))
                 : wideNames_.allocate(static_cast<std::size_t>(units)))) {
        return false;
    }
    if (narrow) {
        wideNames_.reset();
    } else {
        narrowNames_.reset();
    }
    for (const Part& part : parts) {
        for (std::size_t r = 0; r < part.runCount; ++r) {
            if (runCount_ > 0 && runs_[runCount_ - 1].brand == part.runs[r].brand)
                continue;
            runs_[runCount_++] = {static_cast<std::uint32_t>(part.first + part.runs[r].first),
                                  part.runs[r].brand};
        }
    }
    return true;
}

// Folds the names of a part into its room, the room it does not need filled with 0 units.
template <typename Unit>
void SearchIndex::foldPart(const CodeDatabase& database, const NameFolding& folding, const Part& part,
                           Unit* const names) {
    const HeapReader heap(database);
    Unit* out = names + part.nameBase;
    const std::size_t end = part.first + part.kept;
    for (std::size_t p = part.first; p < end; ++p) {
        // Only this part's heap indexes: the other parts' become starts meanwhile.
        if (p + kNameAhead < end) {
            if (const char16_t* units = heap.at(nameStarts_[p + kNameAhead]))
                prefetch(units);
        }
        const std::u16string_view name = heap.string(nameStarts_[p]);
        nameStarts_[p] = static_cast<std::uint32_t>(out - names);
        out = folding.fold(name, out);
        *out++ = 0;
    }
    std::fill(out, names + part.nameBase + part.units, Unit{0});
}

std::uint32_t SearchIndex::typeOf(std::uint32_t typeMask) const {
    const TypeName* const end = typeNames_.data() + typeNames_.size();
    const TypeName* found =
        std::lower_bound(typeNames_.data(), end, typeMask,
                         [](const TypeName& type, std::uint32_t mask) { return type.mask < mask; });
    return found != end && found->mask == typeMask ? static_cast<std::uint32_t>(found - typeNames_.data())
                                                   : kNoType;
}

std::u16string_view SearchIndex::typeName(std::uint32_t typeMask) const {
    return typeNameAt(typeOf(typeMask));
}

std::uint32_t SearchIndex::brandAt(std::uint32_t position, std::size_t& run) const {
    while (run + 1 < runCount_ && runs_[run + 1].first <= position)
        ++run;
    return runs_[run].brand;
}

void SearchIndex::refold(const CodeDatabase& database, const NameFolding& folding) {
    if (wideNames_.size() > 0) {
        refold(database, folding, wideNames_.data());
    } else {
        refold(database, folding, narrowNames_.data());
    }
}

template <typename Unit>
void SearchIndex::refold(const CodeDatabase& database, const NameFolding& folding, Unit* const names) {
    if (nameStarts_.size() == 0)
        return;
    const HeapReader heap(database);
    Unit* out = names;
    for (std::size_t p = 0; p < positions_; ++p) {
        if (p + kNameAhead < positions_) {
            if (const char16_t* units = heap.at(rows_[p + kNameAhead].name))
                prefetch(units);
        }
        const std::u16string_view name(heap.at(rows_[p].name), rows_[p].nameLength);
        nameStarts_[p] = static_cast<std::uint32_t>(out - names);
        out = folding.fold(name, out);
        *out++ = 0;
    }
    nameStarts_[positions_] = static_cast<std::uint32_t>(out - names);
    countUnits(names);
}

template <typename Unit>
void SearchIndex::countUnits(const Unit* const names) {
    unitCounts_.fill(0);
    for (std::size_t p = 0; p < positions_; p += kCountedNames) {
        for (std::uint32_t i = nameStarts_[p]; i + 1 < nameStarts_[p + 1]; ++i)
            ++unitCounts_[names[i] & 0xFF];
    }
}

NeedleProbes SearchIndex::probesFor(std::u16string_view needle) const {
    const auto count = [&](std::size_t i) { return unitCounts_[needle[i] & 0xFF]; };
    NeedleProbes probes;
    for (std::size_t i = 1; i < needle.size(); ++i) {
        if (count(i) < count(probes.first))
            probes.first = i;
    }
    // The second at another place, of another unit where the needle has one.
    probes.second = probes.first;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (i == probes.first)
            continue;
        const bool other = needle[i] != needle[probes.first];
        const bool secondOther = needle[probes.second] != needle[probes.first];
        if (probes.second == probes.first || (other && !secondOther) ||
            (other == secondOther && count(i) < count(probes.second)))
            probes.second = i;
    }
    return probes;
}

void SearchIndex::matches(std::uint32_t mask, const std::uint8_t* flags, std::u16string_view needle,
                          std::size_t limit, std::vector<std::uint32_t>& positions) const {
    positions.clear();
    // No stored name holds a 0 unit (the names are laid out with one between them), and narrow names none
    // from 0x100 on.
    const bool wide = wideNames_.size() > 0;
    const auto unmatched = [wide](char16_t unit) { return unit == 0 || (!wide && unit >= 0x100); };
    if (limit == 0 || std::any_of(needle.begin(), needle.end(), unmatched))
        return;
    std::vector<std::uint8_t> narrowNeedle(needle.begin(), needle.end());
    const NeedleProbes probes = needle.empty() ? NeedleProbes{} : probesFor(needle);
    if (wide ? listedMatches<char16_t>(wideNames_.data(), mask, flags, needle, probes, limit, positions)
             : listedMatches<std::uint8_t>(narrowNames_.data(), mask, flags, narrowNeedle, probes, limit,
                                           positions))
        return;

    const std::size_t runCount = runCount_;
    const auto count = static_cast<std::uint32_t>(positions_);
    for (std::size_t k = 0; k < runCount && positions.size() < limit;) {
        if (flags[runs_[k].brand] == 0) {
            ++k;
            continue;
        }
        // Runs of matching brands next to each other are one stretch of models and of names.
        const std::uint32_t begin = runs_[k].first;
        while (k < runCount && flags[runs_[k].brand] != 0)
            ++k;
        const std::uint32_t end = k < runCount ? runs_[k].first : count;
        if (needle.empty()) {
            for (std::uint32_t p = begin; p < end && positions.size() < limit; ++p) {
                if ((typeMasks_[p] & mask) != 0)
                    positions.push_back(p);
            }
        } else if (wide) {
            nameMatches<char16_t>(wideNames_.data(), begin, end, mask, needle, probes, limit, positions);
        } else {
            nameMatches<std::uint8_t>(narrowNames_.data(), begin, end, mask, narrowNeedle, probes, limit,
                                      positions);
        }
    }
}

void SearchIndex::buildTextIndex(const std::atomic<bool>& cancel) {
    const std::span<const std::uint32_t> starts(nameStarts_.data(),
                                                nameStarts_.size() > 0 ? positions_ + 1 : 0);
    if (wideNames_.size() > 0) {
        text_.build(wideNames_.data(), starts, cancel);
    } else {
        text_.build(narrowNames_.data(), starts, cancel);
    }
}

// Through the text index when it is ready and worth it for the needle: the names of its list, one by one.
// False when the names must be scanned instead.
template <typename Unit>
bool SearchIndex::listedMatches(const Unit* const names, std::uint32_t mask, const std::uint8_t* flags,
                                std::span<const Unit> needle, NeedleProbes probes, std::size_t limit,
                                std::vector<std::uint32_t>& positions) const {
    if (needle.size() < TextIndex::kPieceUnits || !text_.ready())
        return false;
    const std::span<const std::uint8_t> list = text_.listFor(needle);
    if (textIndexUse_ != TextIndexUse::always && list.size() * kModelsPerListByte > positions_)
        return false;
    TextIndex::Positions listed(list);
    std::size_t run = 0;
    std::uint32_t p = 0;
    while (positions.size() < limit && listed.next(p) && p < positions_) {
        if ((typeMasks_[p] & mask) == 0 || flags[brandAt(p, run)] == 0)
            continue;
        const Unit* const end = names + nameStarts_[p + 1];
        if (findUnits(names + nameStarts_[p], end, needle, probes, scan_) != end)
            positions.push_back(p);
    }
    return true;
}

template <typename Unit>
void SearchIndex::nameMatches(const Unit* const names, std::uint32_t begin, std::uint32_t end,
                              std::uint32_t mask, std::span<const Unit> needle, NeedleProbes probes,
                              std::size_t limit, std::vector<std::uint32_t>& positions) const {
    const std::uint32_t* const starts = nameStarts_.data();
    const Unit* const stop = names + starts[end];
    std::uint32_t p = begin;
    while (p < end && positions.size() < limit) {
        const Unit* hit = findUnits(names + starts[p], stop, needle, probes, scan_);
        if (hit == stop)
            return;
        // The model whose name holds the hit: the last one starting at or before it, looked for in steps
        // that double from the place the scan started at (a hit usually lies a few names on), then by
        // bisection between the last two.
        const auto offset = static_cast<std::uint32_t>(hit - names);
        std::uint32_t step = 1;
        while (step < end - p && starts[p + step] <= offset)
            step *= 2;
        p = static_cast<std::uint32_t>(
            std::upper_bound(starts + p + step / 2, starts + std::min(end, p + step), offset) - starts - 1);
        if ((typeMasks_[p] & mask) != 0)
            positions.push_back(p);
        ++p;
    }
}

}  // namespace quorvel
