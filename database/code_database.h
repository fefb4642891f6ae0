#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error_code.h"
#include "database/brand_displays.h"
#include "database/database_errors.h"
#include "database/database_format.h"
#include "database/database_table.h"
#include "database/first_index.h"
#include "database/module_buffer.h"
#include "database/module_store.h"
#include "database/name_folding.h"
#include "database/search_index.h"

namespace quorvel {

// The two module stores of the database (blob tables 17 and 18).
enum class ModuleStore : std::uint8_t { first, second };

// The most rows a search returns: the results table keeps one model id per row in 10,000 entries, the first
// of which belongs to its header row.
inline constexpr std::int32_t kMaxSearchRows = 9999;
// The brand text a search shows is at most this many units (an alias list is cut to fit).
inline constexpr std::size_t kBrandDisplayLimit = 1023;

// One state of the sixteen device-type check boxes.
struct DeviceTypeBox {
    bool shown = false;
    bool checked = false;
    std::u16string_view caption;
    std::uint32_t value = 0;
};

struct DeviceTypeBoxes {
    std::array<DeviceTypeBox, 16> boxes;
    int shown = 0;
};

// One row of search results. Views point into the database (valid until the next load).
struct SearchRow {
    std::uint32_t row = 0;
    std::u16string_view typeName;
    std::u16string_view brand;
    std::u16string_view model;
    std::uint32_t code = 0;
    bool hasKeyAssignment = false;
    std::uint32_t modelId = 0;
    std::uint32_t background = 0;
    std::uint32_t textColour = 0;
};

struct ModelNames {
    bool found = false;
    std::u16string_view brandName;
    std::u16string_view modelName;
};

// A news message record; `picture` is its offset in the byte heap (see heapBlob).
struct Message {
    std::uint32_t id = 0;
    std::uint32_t repeatInterval = 0;
    std::u16string_view text;
    std::uint32_t picture = 0;
    std::uint32_t expiry = 0;
};

struct RemoteInfo {
    bool found = false;
    std::uint32_t reserved = kNotFound;
    std::u16string_view name;
    std::uint32_t keyCount = 0;
    std::array<std::u16string_view, kMaxDeviceKeys> keyLabels{};
};

struct RemoteBuildParameters {
    bool found = false;
    std::uint32_t familyKey = kNotFound;
    std::uint32_t layoutOffset = 0;
    std::uint32_t keyCount = 0;
    std::uint32_t commonBlockId = 0;
    std::uint32_t commonModuleId = 0;
    bool sharedLayout = false;
    bool special = false;
};

// The modules one device key of a linked image needs.
struct CodeModules {
    std::uint32_t result = kNotFound;  // 0, or kNotFound when model or code record is missing
    std::uint32_t layoutModuleId = kNotFound;
    std::array<std::uint32_t, 4> transmitModuleIds{kNotFound, kNotFound, kNotFound, kNotFound};
    bool complete = false;
};

// The loaded "db.dat": every table uncompressed in memory, and every catalogue question asked of it.
// References handed out (string views, spans) stay valid until the next load. Nothing here throws.
class CodeDatabase {
  public:
    CodeDatabase();
    CodeDatabase(const CodeDatabase&) = delete;
    CodeDatabase& operator=(const CodeDatabase&) = delete;
    ~CodeDatabase();

    // Replaces the contents with the file at `path`, its tables inflated by several threads at once. On
    // failure the database is empty and the error is returned.
    ErrorCode load(const std::string& path);
    // The threads a load uses (never more than it has streams to inflate and lookups to build); 0, the
    // default, for as many as the size of the tables is worth, at most one per hardware thread.
    void setLoadThreads(std::size_t threads) { loadThreads_ = threads; }
    const std::string& path() const { return path_; }

    // The largest table date of the loaded directory; 0 for a file without tables, 1 for the empty database.
    std::uint32_t databaseDate() const;

    // Table access. Out-of-range slots, records and index arrays give empty spans; table() takes a slot
    // below kMaxTables.
    const FileHeader& header() const { return header_; }
    const DatabaseTable& table(std::uint32_t slot) const;
    std::uint32_t tableCount() const { return header_.tableCount; }
    std::uint32_t count(std::uint32_t slot) const;
    std::span<const std::uint8_t> record(std::uint32_t slot, std::uint32_t i) const;
    std::span<const std::uint32_t> indexArray(std::uint32_t slot, std::uint32_t j) const;
    BlobArea blobArea(std::uint32_t slot) const;

    // Catalogue queries.
    std::u16string_view string(std::uint32_t index) const;
    std::u16string_view brandName(std::uint32_t brandId) const;
    std::vector<std::u16string> brandList() const;
    DeviceTypeBoxes deviceTypeBoxes();
    std::vector<SearchRow> search(std::uint32_t typeMask, std::u16string_view brandText,
                                  std::u16string_view modelText, std::int32_t maxRows);
    std::u16string brandDisplay(std::uint32_t brandId) const;
    ModelNames modelNames(std::uint32_t modelId) const;
    std::uint32_t keyAssignmentDocument(std::uint32_t modelId) const;
    std::optional<Message> nextMessage(std::uint32_t lastId, std::uint32_t lastTime) const;
    std::optional<Message> nextMessage(std::uint32_t lastId, std::uint32_t lastTime, std::uint32_t now) const;
    std::optional<std::span<const std::uint8_t>> heapBlob(std::uint32_t offset) const;
    std::u16string normalize(std::u16string_view text) const;
    void setIgnoreCharacters(std::u16string_view text);
    std::u16string_view ignoreCharacters() const { return folding_.ignoreCharacters(); }
    // The scan a search runs over the names; the widest the processor has unless set (for tests and
    // measurements).
    void setUnitScan(UnitScan scan) { searchIndex_.setUnitScan(scan); }
    // After a load and after the ignore set changes, a thread of its own indexes the three-unit pieces of
    // the names; searches scan until it is done. Never built, searches always scan (for tests and
    // measurements).
    void setTextIndex(TextIndexUse use);
    // Waits until the text index is done; false when there is none (off, out of memory, nothing loaded).
    bool waitForTextIndex();
    // Its memory once done (part of lookupBytes), for measurements.
    std::size_t textIndexBytes() const { return searchIndex_.textIndexBytes(); }

    // Remote models and code modules. Results are 0, kNotFound, or kDatabaseStreamCorrupt / kModuleNoMemory.
    RemoteInfo remoteInfo(std::uint32_t remoteId, bool wantName, bool wantLabels) const;
    std::uint32_t remoteKeyCount(std::uint32_t remoteId) const;
    RemoteBuildParameters remoteBuildParameters(std::uint32_t remoteId) const;
    ErrorCode baseBlock(std::uint32_t remoteId, ModuleBuffer& buffer) const;
    ErrorCode commonBlock(std::uint32_t remoteId, ModuleBuffer& buffer) const;
    CodeModules codeModules(std::uint32_t modelId, std::uint32_t familyKey, std::uint32_t layoutOffset) const;
    std::uint32_t directCodeModule(std::uint32_t modelId, std::uint32_t layoutOffset) const;
    ErrorCode module(ModuleStore store, std::uint32_t moduleId, ModuleBuffer& buffer) const;
    ErrorCode moduleExists(ModuleStore store, std::uint32_t moduleId) const;

    // Memory held by what the queries look things up in, laid out at load (for measurements).
    std::size_t lookupBytes() const;
    // Memory held by the tables, their index arrays, the brand match flags and the lookups.
    std::uint64_t heldBytes() const;
    // What the last load had taken of that memory when it ended, whether it succeeded or not (a failed
    // load then frees it).
    std::uint64_t loadPeakBytes() const { return loadPeak_; }

    // Record numbers (into table 0 / table 1) by bisection over index array 0; kNotFound when absent.
    std::uint32_t findBrand(std::uint32_t brandId) const;
    std::uint32_t findModel(std::uint32_t modelId) const;
    // The first code record (table order) of a code number; empty when there is none.
    std::span<const std::uint8_t> firstCodeRecord(std::uint32_t codeNumber) const;

  private:
    class Loader;

    void reset();
    void resetTable(std::uint32_t slot);
    // Empties the database for a load of tables of these entries (the rest empty), keeping the memory of
    // each table the load fills again at the same size, and that of the lookups when every table keeps its
    // own; what is not kept is freed before the load takes any memory.
    void resetFor(std::span<const DirectoryEntry> entries);
    void startTextIndex();
    void stopTextIndex();
    // What the queries look things up in, each laid out from some of the loaded tables as soon as those
    // are in; each fails with kDatabaseNoMemory.
    struct LookupStep {
        std::span<const std::uint32_t> tables;  // the slots of the tables it reads
        ErrorCode (CodeDatabase::*build)(PartRunner& runner);
        // What building it takes on one thread, as the bytes a stream inflates in that time, per model.
        std::uint32_t bytesPerModel;
    };
    static const std::array<LookupStep, 3> kLookupSteps;
    // The codes first: the search layout keeps which models have a key-assignment document through them.
    ErrorCode indexCodesAndSearch(PartRunner& runner);
    ErrorCode indexFirstStore(PartRunner& runner);
    ErrorCode indexSecondStore(PartRunner& runner);
    ErrorCode indexCodes();
    bool indexModuleStore(ModuleStore store);
    std::span<const std::uint8_t> findRemote(std::uint32_t remoteId) const;
    // The first entry with that id in the store, as a walk from its start meets it.
    std::optional<ModuleEntry> findModule(ModuleStore store, std::uint32_t moduleId) const;

    FileHeader header_;
    std::array<DatabaseTable, kMaxTables> tables_;
    std::string path_;
    std::size_t loadThreads_ = 0;
    std::uint64_t loadPeak_ = 0;
    std::unique_ptr<std::uint8_t[]> brandMatchFlags_;
    NameFolding folding_;
    SearchIndex searchIndex_;
    BrandDisplays brandDisplays_;
    // Module entries by id (their offsets in each store), code records by code number and by code number
    // and family key (record numbers): the first of each in store or table order.
    std::array<FirstIndex, 2> moduleIndexes_;
    FirstIndex codesByNumber_;
    FirstIndex codesByFamily_;
    // The thread that builds the text index, reading the search layout's names; it is stopped before
    // anything changes them.
    bool textIndexOn_ = true;  // not TextIndexUse::never
    std::atomic<bool> cancelTextIndex_{false};
    std::thread textIndexer_;
};

}  // namespace quorvel
