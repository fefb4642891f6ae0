#include "database/code_database.h"

#include <algorithm>
#include <system_error>

#include "database/records.h"

namespace quorvel {

namespace {

constexpr std::uint32_t kEmptyTableDate = 1;
constexpr std::uint32_t kEmptyStringHeapUnits = 4096;
constexpr std::u16string_view kDefaultIgnoreCharacters = u" -.";

// The tables each lookup is built from.
constexpr std::uint32_t kSearchTables[] = {slot::kBrands, slot::kModels, slot::kDeviceTypes, slot::kStrings,
                                           slot::kCodes};
constexpr std::uint32_t kFirstStore[] = {slot::kFirstModules};
constexpr std::uint32_t kSecondStore[] = {slot::kSecondModules};

// Slot shapes and record types state their sizes separately; a change to only one of them stops
// the build here instead of misplacing every record.
static_assert(kSlotShapes[0].recordSize == BrandRecord::kSize);
static_assert(kSlotShapes[1].recordSize == ModelRecord::kSize);
static_assert(kSlotShapes[2].recordSize == DeviceTypeRecord::kSize);
static_assert(kSlotShapes[3].recordSize == CodeRecord::kSize);
static_assert(kSlotShapes[4].recordSize == RemoteModelRecord::kSize);
static_assert(kSlotShapes[5].recordSize == MessageRecord::kSize);
static_assert(kSlotShapes[6].recordSize == sizeof(char16_t));

DirectoryEntry emptyDirectoryEntry(std::uint32_t slot) {
    DirectoryEntry entry;
    entry.tableDate = kEmptyTableDate;
    if (const SlotShape* shape = slotShape(slot)) {
        entry.recordSize = shape->recordSize;
        entry.indexArrayCount = shape->indexArrays;
    }
    return entry;
}

}  // namespace

CodeDatabase::CodeDatabase() : folding_(kDefaultIgnoreCharacters) {
    reset();
}

// A std::thread still joinable when destroyed terminates the program, and this one also uses
// members of the object.
CodeDatabase::~CodeDatabase() {
    stopTextIndex();
}

void CodeDatabase::startTextIndex() {
    // A thread that has finished but was not joined is still joinable, so a new build needs
    // stopTextIndex or waitForTextIndex first.
    if (!textIndexOn_ || textIndexer_.joinable())
        return;
    // Cleared before the thread starts; the true left by an earlier stop would cancel the new
    // build.
    cancelTextIndex_.store(false);
    try {
        textIndexer_ = std::thread([this] { searchIndex_.buildTextIndex(cancelTextIndex_); });
    } catch (const std::system_error&) {
        // No thread to be had: searches scan.
    }
}

void CodeDatabase::stopTextIndex() {
    if (textIndexer_.joinable()) {
        // Set before the join so that the wait need not last for the whole build. The index is
        // reset only after the join, when the thread no longer touches it.
        cancelTextIndex_.store(true);
        textIndexer_.join();
    }
    searchIndex_.resetTextIndex();
}

void CodeDatabase::setTextIndex(TextIndexUse use) {
    searchIndex_.setTextIndexUse(use);
    const bool on = use != TextIndexUse::never;
    // A change between two uses that both build the index ends here and leaves a running build
    // alone.
    if (on == textIndexOn_)
        return;
    textIndexOn_ = on;
    stopTextIndex();
    if (on && count(slot::kModels) > 0)
        startTextIndex();
}

bool CodeDatabase::waitForTextIndex() {
    if (textIndexer_.joinable())
        textIndexer_.join();
    // After the join the build has either completed or given up, so the answer is final until the
    // next start or stop.
    return searchIndex_.textIndexReady();
}

void CodeDatabase::reset() {
    stopTextIndex();
    for (std::uint32_t slot = 0; slot < kMaxTables; ++slot)
        resetTable(slot);
    brandMatchFlags_.reset();
    searchIndex_.reset();
    brandDisplays_.reset();
    for (FirstIndex& index : moduleIndexes_)
        index.reset();
    codesByNumber_.reset();
    codesByFamily_.reset();

    header_ = FileHeader{};
    header_.tableCount = kMaxTables;
}

void CodeDatabase::resetTable(std::uint32_t slot) {
    DatabaseTable& table = tables_[slot];
    table.reset(emptyDirectoryEntry(slot));
    // String index 0 is the empty string even in the empty database. Should the 8 KiB not be there, the heap
    // stays without records and every string is empty all the same.
    if (slot == slot::kStrings && table.reserveRecords(kEmptyStringHeapUnits) == kSuccess) {
        table.data()[0] = 0;
        table.data()[1] = 0;
        table.entry.count = 1;
    }
}

void CodeDatabase::resetFor(std::span<const DirectoryEntry> entries) {
    stopTextIndex();
    bool kept = true;
    for (std::uint32_t slot = 0; slot < kMaxTables; ++slot) {
        if (slot < entries.size()) {
            kept = tables_[slot].resetFor(entries[slot]) && kept;
        } else {
            resetTable(slot);
        }
    }
    brandMatchFlags_.reset();
    brandDisplays_.reset();
    if (!kept) {
        searchIndex_.reset();
        for (FirstIndex& index : moduleIndexes_)
            index.reset();
        codesByNumber_.reset();
        codesByFamily_.reset();
    }
}

// Laying out the search takes about as long as inflating 32 bytes per model; indexing a store, next to
// nothing beside inflating it.
const std::array<CodeDatabase::LookupStep, 3> CodeDatabase::kLookupSteps{{
    {kSearchTables, &CodeDatabase::indexCodesAndSearch, 32},
    {kFirstStore, &CodeDatabase::indexFirstStore, 0},
    {kSecondStore, &CodeDatabase::indexSecondStore, 0},
}};

ErrorCode CodeDatabase::indexCodesAndSearch(PartRunner& runner) {
    if (const ErrorCode error = indexCodes())
        return error;
    return searchIndex_.build(*this, folding_, runner);
}

std::size_t CodeDatabase::lookupBytes() const {
    std::size_t bytes =
        searchIndex_.memoryBytes() + codesByNumber_.memoryBytes() + codesByFamily_.memoryBytes();
    for (const FirstIndex& index : moduleIndexes_)
        bytes += index.memoryBytes();
    return bytes;
}

std::uint64_t CodeDatabase::heldBytes() const {
    std::uint64_t bytes = lookupBytes();
    for (const DatabaseTable& table : tables_)
        bytes += table.memoryBytes();
    // One flag per brand record the table has room for.
    if (brandMatchFlags_)
        bytes += tables_[slot::kBrands].capacity();
    return bytes;
}

std::uint32_t CodeDatabase::databaseDate() const {
    std::uint32_t date = 0;
    // The table count comes from the file header and may exceed the slots kept here.
    const std::uint32_t entries = std::min(header_.tableCount, kMaxTables);
    for (std::uint32_t slot = 0; slot < entries; ++slot)
        date = std::max(date, tables_[slot].entry.tableDate);
    return date;
}

const DatabaseTable& CodeDatabase::table(std::uint32_t slot) const {
    // A slot out of range gives the last table, so the reference is always valid; callers cannot
    // tell this from a real answer.
    return tables_[std::min(slot, kMaxTables - 1)];
}

std::uint32_t CodeDatabase::count(std::uint32_t slot) const {
    return slot < kMaxTables ? tables_[slot].entry.count : 0;
}

std::span<const std::uint8_t> CodeDatabase::record(std::uint32_t slot, std::uint32_t i) const {
    if (slot >= kMaxTables)
        return {};
    const DatabaseTable& t = tables_[slot];
    // Blob tables have entries of varying length, so a record number cannot be turned into an
    // offset.
    if (t.entry.isBlobTable() || i >= t.entry.count)
        return {};
    const std::size_t size = t.entry.recordSize;
    const std::span<const std::uint8_t> content = t.content();
    // The directory's count may promise more than the content holds. With records of 20 bytes,
    // record 2 needs (2 + 1) * 20 = 60 bytes; the 64-bit product cannot wrap for large i.
    if ((std::uint64_t{i} + 1) * size > content.size())
        return {};
    return content.subspan(std::size_t{i} * size, size);
}

std::span<const std::uint32_t> CodeDatabase::indexArray(std::uint32_t slot, std::uint32_t j) const {
    return slot < kMaxTables ? tables_[slot].indexArray(j) : std::span<const std::uint32_t>{};
}

BlobArea CodeDatabase::blobArea(std::uint32_t slot) const {
    // The counterpart of record: only blob tables are answered here, and others give an empty
    // area.
    if (slot >= kMaxTables || !tables_[slot].entry.isBlobTable())
        return {};
    return {tables_[slot].content(), tables_[slot].entry.count};
}

}  // namespace quorvel
