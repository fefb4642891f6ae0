#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "database/byte_order.h"
#include "database/code_database.h"
#include "database/database_format.h"
#include "database/tests/test_database.h"

namespace quorvel {
namespace {

using testing::buildFile;
using testing::entryWord;
using testing::loadBytes;
using testing::resign;
using testing::setEntryWord;
using testing::smallCatalogue;

// Byte offsets of fields inside one directory entry, as entryWord and setEntryWord take them.
constexpr std::size_t kCountWord = 0;
constexpr std::size_t kRecordSizeWord = 4;
constexpr std::size_t kDataOffsetWord = 12;
constexpr std::size_t kDataStreamSizeWord = 24;
constexpr std::size_t kIndexCountWord = 28;
// The first of several consecutive words, one for each index array: array 1 has its size at 48 + 4
// = 52, array 2 at 56.
constexpr std::size_t kIndexStreamSizeWord = 48;
constexpr std::size_t kDateWord = 68;

// Empty does not mean all zero. The string table keeps one unit, so that string(0) is a valid
// empty string, and the date is 1, whereas a loaded file without tables gives 0.
void expectEmpty(const CodeDatabase& db) {
    EXPECT_EQ(db.string(0), u"");
    for (std::uint32_t slot = 0; slot < kMaxTables; ++slot) {
        // The string table has a count of 1 even when empty, so it is left out of the zero check.
        if (slot != slot::kStrings) {
            EXPECT_EQ(db.count(slot), 0u) << "slot " << slot;
        }
    }
    EXPECT_EQ(db.databaseDate(), 1u);
    EXPECT_TRUE(db.brandList().empty());
}

// The raw tables of a file whose table count and entries the test chooses.
std::vector<std::uint8_t> rawFile(std::vector<TableImage> tables) {
    std::vector<std::uint8_t> file;
    std::string detail;
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(DatabaseWriter().encode(tables, 0x12345678, file, detail), kSuccess) << detail;
    return file;
}

// The counts include entries that queries hide, such as the unnamed brand. An index array has one
// element for each record, unless it is stored absent and reads as empty.
TEST(DatabaseLoad, LoadsEveryTableOfAWrittenCatalogue) {
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, smallCatalogue()), kSuccess);
    EXPECT_EQ(db.count(slot::kBrands), 5u);
    EXPECT_EQ(db.count(slot::kModels), 6u);
    EXPECT_EQ(db.count(slot::kDeviceTypes), 4u);
    EXPECT_EQ(db.count(slot::kCodes), 4u);
    EXPECT_EQ(db.count(slot::kRemotes), 2u);
    EXPECT_EQ(db.count(slot::kMessages), 3u);
    EXPECT_EQ(db.count(slot::kFirstModules), 4u);
    EXPECT_EQ(db.count(slot::kSecondModules), 2u);
    EXPECT_EQ(db.databaseDate(), 1700000000u);
    EXPECT_EQ(db.indexArray(slot::kModels, 0).size(), 6u);
    EXPECT_TRUE(db.indexArray(slot::kModels, 2).empty());  // stored absent
    EXPECT_EQ(db.brandName(11), u"ALDEN");
}

// Known tables have their record size and index count even before a load, so code that looks at
// the shape works on an empty database. A blob table such as kFirstModules has record size 0.
TEST(DatabaseLoad, EmptyDatabaseBeforeAnyLoad) {
    CodeDatabase db;
    expectEmpty(db);
    EXPECT_EQ(db.count(slot::kStrings), 1u);
    EXPECT_EQ(db.table(slot::kModels).entry.recordSize, 28u);
    EXPECT_EQ(db.table(slot::kModels).entry.indexArrayCount, 4u);
    EXPECT_EQ(db.table(slot::kFirstModules).entry.recordSize, 0u);
}

// A fault, applied to the bytes of a good file, and the one code it must lead to. The lambdas
// capture nothing, so they convert to the plain function pointer.
struct Corruption {
    const char* name;
    void (*apply)(std::vector<std::uint8_t>&);
    ErrorCode expected;
};

// Table 0 holds the brands. The position is read from the directory, so the cases do not depend on
// how long the directory is.
std::size_t firstStream(const std::vector<std::uint8_t>& file) {
    return entryWord(file, 0, kDataOffsetWord);
}

// The cases go roughly in the order of the checks: header, directory, table shape, streams. A
// plain flip in the directory gives kDatabaseDirectoryCorrupt, while changes through setEntryWord
// get past that check. There, raising the count of codes from 4 to 5 leaves the stream one record
// short, and lowering it to 3 leaves a surplus; both are stream errors.
const Corruption kCorruptions[] = {
    {"bad magic", [](auto& f) { f[0] = 'X'; }, kDatabaseBadHeader},
    {"changed key", [](auto& f) { f[5] ^= 0x10; }, kDatabaseBadHeader},
    {"changed scrambled word", [](auto& f) { f[20] ^= 0x01; }, kDatabaseBadHeader},
    {"changed reserved header byte", [](auto& f) { f[40] ^= 0x80; }, kDatabaseBadHeader},
    {"changed directory byte", [](auto& f) { f[kHeaderSize + 75] ^= 0x04; }, kDatabaseDirectoryCorrupt},
    {"changed run-time directory word", [](auto& f) { f[kHeaderSize + 16] ^= 0x01; },
     kDatabaseDirectoryCorrupt},
    {"header cut short", [](auto& f) { f.resize(47); }, kDatabaseTruncated},
    {"directory cut short", [](auto& f) { f.resize(kHeaderSize + 100); }, kDatabaseTruncated},
    {"cut inside the last stream", [](auto& f) { f.resize(f.size() - 3); }, kDatabaseTruncated},
    {"flipped bit in a stream", [](auto& f) { f[firstStream(f) + 6] ^= 0x20; }, kDatabaseStreamCorrupt},
    {"flipped bit in a checksum trailer",
     [](auto& f) { f[firstStream(f) + entryWord(f, 0, kDataStreamSizeWord) - 1] ^= 0x01; },
     kDatabaseStreamCorrupt},
    {"table count above 32",
     [](auto& f) {
         FileHeader h = decodeHeader(std::span<const std::uint8_t, kHeaderSize>(f.data(), kHeaderSize));
         h.tableCount = 33;
         // Without the new checksum the load would stop at kDatabaseBadHeader and never look at
         // the table count.
         h.headerChecksum = computeHeaderChecksum(h);
         encodeHeader(h, std::span<std::uint8_t, kHeaderSize>(f.data(), kHeaderSize));
     },
     kDatabaseTooManyTables},
    {"five index arrays", [](auto& f) { setEntryWord(f, 7, kIndexCountWord, 5); }, kDatabaseBadTableShape},
    {"blob table with an index array",
     [](auto& f) { setEntryWord(f, slot::kFirstModules, kIndexCountWord, 1); }, kDatabaseBadTableShape},
    {"model records of the wrong size", [](auto& f) { setEntryWord(f, slot::kModels, kRecordSizeWord, 24); },
     kDatabaseBadTableShape},
    {"brands without their display order",
     [](auto& f) { setEntryWord(f, slot::kBrands, kIndexCountWord, 1); }, kDatabaseBadTableShape},
    {"non-empty table at offset 0", [](auto& f) { setEntryWord(f, slot::kCodes, kDataOffsetWord, 0); },
     kDatabaseNoMemory},
    {"stream shorter than its table",
     [](auto& f) { setEntryWord(f, slot::kCodes, kCountWord, entryWord(f, slot::kCodes, kCountWord) + 1); },
     kDatabaseStreamCorrupt},
    {"stream longer than its table",
     [](auto& f) { setEntryWord(f, slot::kCodes, kCountWord, entryWord(f, slot::kCodes, kCountWord) - 1); },
     kDatabaseStreamCorrupt},
    {"needed index stream of size 0",
     [](auto& f) { setEntryWord(f, slot::kModels, kIndexStreamSizeWord + 4, 0); }, kDatabaseStreamCorrupt},
    {"stream size beyond the end of the file",
     [](auto& f) { setEntryWord(f, slot::kPictures, kDataStreamSizeWord, 0x7FFFFFFF); }, kDatabaseTruncated},
    {"count far beyond what the stream can hold",
     [](auto& f) { setEntryWord(f, slot::kRemotes, kCountWord, 0x4000); }, kDatabaseStreamCorrupt},
    {"tables larger than any catalogue",
     [](auto& f) { setEntryWord(f, slot::kRemotes, kCountWord, 0x01000000); }, kDatabaseBadHeader},
};

class DatabaseCorruption : public ::testing::TestWithParam<Corruption> {};

// Runs once for each entry of kCorruptions. The database must end up empty, neither keeping the
// earlier catalogue nor holding the tables read before the fault.
TEST_P(DatabaseCorruption, FailsWithItsCodeAndLeavesTheDatabaseEmpty) {
    CodeDatabase db;
    // A good load first, so that the failure has something to throw away.
    ASSERT_EQ(testing::loadCatalogue(db, smallCatalogue()), kSuccess);
    std::vector<std::uint8_t> file = buildFile(smallCatalogue());
    GetParam().apply(file);
    EXPECT_EQ(loadBytes(db, file), GetParam().expected);
    expectEmpty(db);
}

// Covers every TEST_P of DatabaseCorruption, including the single-threaded one that is defined
// further down.
INSTANTIATE_TEST_SUITE_P(Files, DatabaseCorruption, ::testing::ValuesIn(kCorruptions), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
});

// One thread inflating the streams one after another reports what many at once do.
TEST_P(DatabaseCorruption, FailsAlikeOnOneThread) {
    CodeDatabase db;
    // Must come before the load it is meant to affect.
    db.setLoadThreads(1);
    std::vector<std::uint8_t> file = buildFile(smallCatalogue());
    GetParam().apply(file);
    EXPECT_EQ(loadBytes(db, file), GetParam().expected);
    expectEmpty(db);
}

std::size_t streamOf(const std::vector<std::uint8_t>& f, std::uint32_t slot) {
    return entryWord(f, slot, kDataOffsetWord);
}

// Several faults in one file: the load names the one a load of table after table meets first, however
// many threads inflate the streams and whichever of them ends first.
struct FaultPair {
    const char* name;
    void (*apply)(std::vector<std::uint8_t>&);
    ErrorCode expected;
};

// Each case has its two faults in different tables, and the expected code belongs to the table
// with the lower slot. A missing offset or an excessive size shows in the directory alone, before
// a stream is inflated, yet it must not overtake the corrupt stream of an earlier table.
const FaultPair kFaultPairs[] = {
    {"corrupt first stream, table without offset later",
     [](auto& f) {
         f[streamOf(f, slot::kBrands) + 6] ^= 0x20;
         setEntryWord(f, slot::kFirstModules, kDataOffsetWord, 0);
     },
     kDatabaseStreamCorrupt},
    {"table without offset, corrupt stream of a later table",
     [](auto& f) {
         f[streamOf(f, slot::kPictures) + 6] ^= 0x20;
         setEntryWord(f, slot::kMessages, kDataOffsetWord, 0);
     },
     kDatabaseNoMemory},
    {"corrupt stream before a table cut off by the end of the file",
     [](auto& f) {
         f[streamOf(f, slot::kModels) + 6] ^= 0x20;
         setEntryWord(f, slot::kPictures, kDataStreamSizeWord, 0x7FFFFFFF);
     },
     kDatabaseStreamCorrupt},
};

TEST(DatabaseLoad, OfSeveralFaultsTheFirstInTheFileIsReported) {
    for (const FaultPair& pair : kFaultPairs) {
        for (const std::size_t threads : {1, 2, 8}) {
            // Built anew in every round: applying the fault twice to the same bytes would flip the
            // bit back and repair the stream.
            std::vector<std::uint8_t> file = buildFile(smallCatalogue());
            pair.apply(file);
            CodeDatabase db;
            db.setLoadThreads(threads);
            EXPECT_EQ(loadBytes(db, file), pair.expected) << pair.name << ", " << threads << " threads";
            expectEmpty(db);
        }
    }
}

// The checksum is tested before the version. A version field damaged by accident thus counts as a
// bad header, and kDatabaseWrongVersion is kept for files that are intact but of another format.
TEST(DatabaseLoad, WrongVersionIsReportedOnlyUnderAValidChecksum) {
    std::vector<std::uint8_t> file = buildFile(smallCatalogue());
    FileHeader header = decodeHeader(std::span<const std::uint8_t, kHeaderSize>(file.data(), kHeaderSize));
    header.formatVersion = 0x4FE60000;
    encodeHeader(header, std::span<std::uint8_t, kHeaderSize>(file.data(), kHeaderSize));
    CodeDatabase db;
    EXPECT_EQ(loadBytes(db, file), kDatabaseBadHeader);  // checksum still of the old header
    header.headerChecksum = computeHeaderChecksum(header);
    // The checksum was renewed only in the decoded struct, so the header has to be encoded into
    // the file once more.
    encodeHeader(header, std::span<std::uint8_t, kHeaderSize>(file.data(), kHeaderSize));
    EXPECT_EQ(loadBytes(db, file), kDatabaseWrongVersion);
    expectEmpty(db);
}

TEST(DatabaseLoad, MissingPathOrFile) {
    CodeDatabase db;
    EXPECT_EQ(db.load(""), kDatabaseOpenFailed);
    EXPECT_EQ(db.load(testing::temporaryPath("absent.dat")), kDatabaseOpenFailed);
    // The path is kept even though the load failed, and it is the latest one tried.
    EXPECT_EQ(db.path(), testing::temporaryPath("absent.dat"));
    expectEmpty(db);
}

// A directory, a pipe and a device all give the same code as an absent file, and they empty the
// database like any other failed load.
TEST(DatabaseLoad, WhatIsNotARegularFileCannotBeOpened) {
    const std::string directory = testing::temporaryPath("directory.dat");
    const std::string pipe = testing::temporaryPath("pipe.dat");
    // mkfifo fails if the name exists, so a pipe left by an interrupted run has to go first.
    // create_directory accepts a directory that is already there.
    std::filesystem::remove(pipe);
    std::filesystem::create_directory(directory);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A pipe without a writer is refused at once instead of blocking the load.
    for (const std::string& path : {directory, pipe, std::string("/dev/null")}) {
        CodeDatabase db;
        ASSERT_EQ(loadBytes(db, buildFile(smallCatalogue())), kSuccess);
        EXPECT_EQ(db.load(path), kDatabaseOpenFailed) << path;
        expectEmpty(db);
    }
    std::filesystem::remove(directory);
    std::filesystem::remove(pipe);
}

// With no table to take a date from, the date is 0. The string table is then the built-in one of
// the empty database, so string(0) still works.
TEST(DatabaseLoad, FileWithoutTablesHasDateZeroAndTheEmptyString) {
    CodeDatabase db;
    ASSERT_EQ(loadBytes(db, rawFile({})), kSuccess);
    EXPECT_EQ(db.databaseDate(), 0u);
    EXPECT_EQ(db.string(0), u"");
    EXPECT_TRUE(db.search(0, u"", u"", 10).empty());
}

TEST(DatabaseLoad, FewerThan32EntriesLeaveTheOtherSlotsEmpty) {
    std::vector<TableImage> tables(3);
    // One record of 12 bytes in little-endian order, beginning with id 1. Brands need both index
    // arrays, so each gets the single element 0; with one array the load would fail with
    // kDatabaseBadTableShape.
    tables[0] = {12, 1, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, {{0}, {0}}, 50};
    tables[1].date = 70;
    tables[1].recordSize = 28;
    tables[2].date = 60;
    CodeDatabase db;
    ASSERT_EQ(loadBytes(db, rawFile(tables)), kSuccess);
    EXPECT_EQ(db.count(slot::kBrands), 1u);
    // The database takes the latest of the table dates 50, 70 and 60.
    EXPECT_EQ(db.databaseDate(), 70u);
    EXPECT_EQ(db.count(slot::kStrings), 1u);  // beyond the file's tables: as in the empty database
    EXPECT_EQ(db.string(0), u"");
    EXPECT_EQ(db.brandName(1), u"");
}

TEST(DatabaseLoad, EmptyTableMayHaveOffsetZeroAndUnknownSlotsLoad) {
    std::vector<TableImage> tables(8);
    // Two records of 3 bytes each, so record 1 begins with the fourth byte, 4.
    tables[7] = {3, 2, {1, 2, 3, 4, 5, 6}, {{1, 0}}, 9};  // a slot without meaning, with one index array
    std::vector<std::uint8_t> file = rawFile(tables);
    // Offset 0 is accepted here because the table has no records; with records it leads to
    // kDatabaseNoMemory.
    EXPECT_EQ(entryWord(file, 3, kDataOffsetWord), 0u);
    CodeDatabase db;
    ASSERT_EQ(loadBytes(db, file), kSuccess);
    EXPECT_EQ(db.count(7), 2u);
    EXPECT_EQ(db.record(7, 1)[0], 4);
    EXPECT_EQ(db.indexArray(7, 0)[0], 1u);
    EXPECT_EQ(db.databaseDate(), 9u);
}

// The second catalogue has no models, so a model count other than 0 would be a leftover of the
// first load.
TEST(DatabaseLoad, ALoadReplacesThePreviousContents) {
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, smallCatalogue()), kSuccess);
    Catalogue other;
    other.date = 5;
    other.brands = {{1, std::nullopt, u"OAK"}};
    ASSERT_EQ(testing::loadCatalogue(db, other), kSuccess);
    EXPECT_EQ(db.count(slot::kModels), 0u);
    EXPECT_EQ(db.brandList(), std::vector<std::u16string>{u"OAK"});
    EXPECT_EQ(db.databaseDate(), 5u);
}

// Every table, index array and search row of one database as in the other, and the memory held alike.
void expectSameContents(CodeDatabase& loaded, CodeDatabase& fresh) {
    EXPECT_EQ(loaded.waitForTextIndex(), fresh.waitForTextIndex());
    for (std::uint32_t slot = 0; slot < kMaxTables; ++slot) {
        const auto content = loaded.table(slot).content();
        const auto expected = fresh.table(slot).content();
        EXPECT_TRUE(std::equal(content.begin(), content.end(), expected.begin(), expected.end())) << slot;
        for (std::uint32_t j = 0; j < kMaxIndexArrays; ++j) {
            const auto array = loaded.indexArray(slot, j);
            const auto expectedArray = fresh.indexArray(slot, j);
            EXPECT_TRUE(std::equal(array.begin(), array.end(), expectedArray.begin(), expectedArray.end()))
                << slot << ", " << j;
        }
    }
    const auto rows = loaded.search(0, u"", u"", kMaxSearchRows);
    const auto expectedRows = fresh.search(0, u"", u"", kMaxSearchRows);
    ASSERT_EQ(rows.size(), expectedRows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].modelId, expectedRows[i].modelId);
        EXPECT_EQ(rows[i].model, expectedRows[i].model);
        EXPECT_EQ(rows[i].brand, expectedRows[i].brand);
        EXPECT_EQ(rows[i].typeName, expectedRows[i].typeName);
        EXPECT_EQ(rows[i].hasKeyAssignment, expectedRows[i].hasKeyAssignment);
    }
    EXPECT_EQ(loaded.search(0, u"", u"1", kMaxSearchRows).size(),
              fresh.search(0, u"", u"1", kMaxSearchRows).size());
    EXPECT_EQ(loaded.heldBytes(), fresh.heldBytes());
}

// The small catalogue with other names of the same lengths and other ids: a file whose tables and streams
// have the sizes of the first, and other contents.
Catalogue shiftedCatalogue() {
    Catalogue c = smallCatalogue();
    const auto shift = [](std::u16string& text) {
        for (char16_t& unit : text) {
            if (unit >= u'A' && unit <= u'Z')
                unit = static_cast<char16_t>(u'A' + (unit - u'A' + 3) % 26);
        }
    };
    for (CatalogueBrand& brand : c.brands)
        shift(brand.name);
    for (CatalogueModel& model : c.models) {
        shift(model.name);
        model.id += 1000;
    }
    return c;
}

// A reload keeps the memory of tables of the same sizes: what it holds then is the new file's alone, and
// a reload that fails on the way still leaves the database empty.
TEST(DatabaseLoad, AReloadIntoMemoryItKeepsHoldsTheNewContentsOnly) {
    const std::vector<std::uint8_t> shifted = buildFile(shiftedCatalogue());
    std::vector<std::uint8_t> damaged = shifted;
    damaged[streamOf(damaged, slot::kSecondModules) + 6] ^= 0x20;
    Catalogue larger = smallCatalogue();
    larger.models.push_back({99, 11, 1, 1, u"LONGER NAME", 0});
    for (const std::size_t threads : {1, 4}) {
        CodeDatabase fresh;
        fresh.setLoadThreads(threads);
        ASSERT_EQ(loadBytes(fresh, shifted), kSuccess);
        CodeDatabase db;
        db.setLoadThreads(threads);
        ASSERT_EQ(testing::loadCatalogue(db, smallCatalogue()), kSuccess);
        ASSERT_EQ(loadBytes(db, shifted), kSuccess);
        expectSameContents(db, fresh);
        EXPECT_EQ(loadBytes(db, damaged), kDatabaseStreamCorrupt);
        expectEmpty(db);
        ASSERT_EQ(testing::loadCatalogue(db, smallCatalogue()), kSuccess);
        ASSERT_EQ(loadBytes(db, shifted), kSuccess);
        expectSameContents(db, fresh);
        // Tables of other sizes take memory of their own.
        ASSERT_EQ(testing::loadCatalogue(db, larger), kSuccess);
        ASSERT_EQ(testing::loadCatalogue(fresh, larger), kSuccess);
        expectSameContents(db, fresh);
    }
}

// Array 2 of the models is stored with size 0 although the entry still counts four arrays, so
// arrays keep their numbers. For a needed array, such as array 1, size 0 is an error instead.
TEST(DatabaseLoad, UnusedIndexStreamsOfSizeZeroAreAbsent) {
    std::vector<std::uint8_t> file = buildFile(smallCatalogue());
    EXPECT_EQ(entryWord(file, slot::kModels, kIndexCountWord), 4u);
    EXPECT_EQ(entryWord(file, slot::kModels, kIndexStreamSizeWord + 8), 0u);
    EXPECT_EQ(entryWord(file, slot::kModels, kDateWord), 1700000000u);
}

}  // namespace
}  // namespace quorvel
