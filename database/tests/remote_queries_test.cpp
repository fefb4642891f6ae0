/*
 * Checks the lookups of CodeDatabase for remotes, blocks, code modules and stored modules, by
 * comparing results with known catalogue contents. The fixture tests share one small catalogue,
 * loaded anew for each test, while the edge tests build their own. Contents a catalogue cannot
 * express are put together as table images, encoded to file bytes with DatabaseWriter and loaded
 * from there, so the real loading path runs even for malformed entries. A load has to succeed
 * before its lookups mean anything, hence the fatal assertions around loading.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "database/byte_order.h"
#include "database/code_database.h"
#include "database/records.h"
#include "database/tests/test_database.h"

namespace quorvel {
namespace {

using testing::smallCatalogue;

constexpr std::uint32_t kRemoteOne = 0x11220001;
constexpr std::uint32_t kSpecial = 0x33440124;

class RemoteQueries : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no query runs on a database
    // that did not load.
    void SetUp() override { ASSERT_EQ(testing::loadCatalogue(db, smallCatalogue()), kSuccess); }
    CodeDatabase db;
    // Reused by successive lookups within a test, so its content has to be checked before the next
    // call fills it again.
    ModuleBuffer buffer;
};

TEST_F(RemoteQueries, RemoteInfoFillsNameAndLabelsOnlyWhenAsked) {
    const RemoteInfo info = db.remoteInfo(kRemoteOne, true, true);
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.reserved, 0x42u);
    EXPECT_EQ(info.name, u"Remote One");
    EXPECT_EQ(info.keyCount, 3u);
    EXPECT_EQ(info.keyLabels[0], u"TV");
    EXPECT_EQ(info.keyLabels[2], u"SAT");
    // Three keys fill labels 0 to 2; the label after the last key stays empty.
    EXPECT_EQ(info.keyLabels[3], u"");

    // The two flags leave out only the texts: the key count is still filled in.
    const RemoteInfo bare = db.remoteInfo(kRemoteOne, false, false);
    EXPECT_EQ(bare.name, u"");
    EXPECT_EQ(bare.keyLabels[0], u"");
    EXPECT_EQ(bare.keyCount, 3u);

    const RemoteInfo missing = db.remoteInfo(0x999, true, true);
    EXPECT_FALSE(missing.found);
    // A missing remote is marked by all ones here but by a key count of 0, whereas remoteKeyCount
    // reports all ones for the same id.
    EXPECT_EQ(missing.reserved, 0xFFFFFFFFu);
    EXPECT_EQ(missing.keyCount, 0u);
}

TEST_F(RemoteQueries, KeyCountAndBuildParameters) {
    EXPECT_EQ(db.remoteKeyCount(kSpecial), 2u);
    EXPECT_EQ(db.remoteKeyCount(0x999), 0xFFFFFFFFu);

    const RemoteBuildParameters one = db.remoteBuildParameters(kRemoteOne);
    EXPECT_TRUE(one.found);
    EXPECT_EQ(one.familyKey, 1u);
    EXPECT_EQ(one.layoutOffset, 5u);
    EXPECT_EQ(one.keyCount, 3u);
    EXPECT_EQ(one.commonBlockId, 3002u);
    EXPECT_EQ(one.commonModuleId, 3003u);
    EXPECT_FALSE(one.sharedLayout);
    EXPECT_FALSE(one.special);

    const RemoteBuildParameters special = db.remoteBuildParameters(kSpecial);
    EXPECT_TRUE(special.sharedLayout);
    EXPECT_TRUE(special.special);

    const RemoteBuildParameters missing = db.remoteBuildParameters(0x999);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.familyKey, 0xFFFFFFFFu);
    EXPECT_EQ(missing.keyCount, 0u);
    EXPECT_FALSE(missing.special);
}

TEST_F(RemoteQueries, BaseAndCommonBlocks) {
    ASSERT_EQ(db.baseBlock(kRemoteOne, buffer), kSuccess);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.content().begin(), buffer.content().end()),
              (std::vector<std::uint8_t>{0x50, 0x43, 0x62, 0x62}));
    ASSERT_EQ(db.commonBlock(kRemoteOne, buffer), kSuccess);
    EXPECT_EQ(buffer.length, 4u);
    EXPECT_EQ(buffer.data[3], 0x63);
    EXPECT_EQ(db.baseBlock(0x999, buffer), kNotFound);
}

// One lookup and its expected outcome; the name appears only in failure messages, to tell which
// row of the table failed.
struct CodeModulesCase {
    const char* name;
    std::uint32_t modelId;
    std::uint32_t family;
    std::uint32_t offset;
    std::uint32_t result;
    std::uint32_t layout;
    std::array<std::uint32_t, 4> transmit;
    bool complete;
};

TEST_F(RemoteQueries, CodeModules) {
    constexpr std::uint32_t n = kNotFound;
    // The first row asks for offset 5 and gets layout module 2005, that is 2000 + 5. Its zero
    // transmit ids do not count against completeness. In the second row the lookup itself still
    // succeeds and returns its ids although a module is absent, so result and complete have to be
    // checked separately. When nothing is found, every id is kNotFound rather than 0.
    const CodeModulesCase cases[] = {
        {"complete with a zero transmit id", 100, 1, 5, 0, 2005, {1001, 0, 1003, 0}, true},
        {"transmit module missing", 100, 2, 0, 0, 2100, {1002, 0, 0, 0}, false},
        {"code only for another family", 103, 1, 0, n, n, {n, n, n, n}, false},
        {"model not in the table", 555, 1, 0, n, n, {n, n, n, n}, false},
        {"no model", n, 1, 0, n, n, {n, n, n, n}, false},
    };
    for (const CodeModulesCase& c : cases) {
        const CodeModules modules = db.codeModules(c.modelId, c.family, c.offset);
        EXPECT_EQ(modules.result, c.result) << c.name;
        EXPECT_EQ(modules.layoutModuleId, c.layout) << c.name;
        EXPECT_EQ(modules.transmitModuleIds, c.transmit) << c.name;
        EXPECT_EQ(modules.complete, c.complete) << c.name;
    }
}

TEST_F(RemoteQueries, LayoutCompletenessLooksForTheBaseId) {
    Catalogue c = smallCatalogue();
    // Replaces the second store only, so the transmit modules stay as they were. The lookup yields
    // 2005, which is present, yet completeness depends on 2000, the id before offset 5 is added.
    c.secondModules = {{2005, {1}}};  // only the module with the offset added
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    EXPECT_FALSE(db.codeModules(100, 1, 5).complete);
}

TEST_F(RemoteQueries, DirectCodeModule) {
    EXPECT_EQ(db.directCodeModule(100, 7), 508u);
    EXPECT_EQ(db.directCodeModule(kNotFound, 7), kNotFound);
    EXPECT_EQ(db.directCodeModule(555, 7), kNotFound);
}

// The two stores have separate ids: 2005 is found in the second but not in the first, and 1001 the
// other way round is not found in the second.
TEST_F(RemoteQueries, ModuleLookup) {
    ASSERT_EQ(db.module(ModuleStore::first, 1003, buffer), kSuccess);
    EXPECT_EQ(buffer.length, 3u);
    EXPECT_EQ(db.module(ModuleStore::second, 2005, buffer), kSuccess);
    EXPECT_EQ(buffer.length, 2u);
    EXPECT_EQ(db.module(ModuleStore::first, 2005, buffer), kNotFound);
    EXPECT_EQ(db.moduleExists(ModuleStore::second, 2000), kSuccess);
    EXPECT_EQ(db.moduleExists(ModuleStore::second, 1001), kNotFound);
}

TEST(RemoteQueriesEdges, FirstOfTwoEntriesWithTheSameIdWins) {
    Catalogue c;
    // The contents differ in length, so a length of 2 shows that the first entry was returned and
    // not the second.
    c.firstModules = {{7, {1, 1}}, {7, {2, 2, 2}}};
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    ModuleBuffer buffer;
    ASSERT_EQ(db.module(ModuleStore::first, 7, buffer), kSuccess);
    EXPECT_EQ(buffer.length, 2u);
}

// Store entries as the writer would not make them: raw payloads behind their id and length.
std::vector<std::uint8_t> entry(std::uint32_t id, const std::vector<std::uint8_t>& payload,
                                std::uint32_t length) {
    // An entry starts with 8 bytes, the id and then the length, both little-endian. The length is
    // passed separately so that it can disagree with the payload.
    std::vector<std::uint8_t> bytes(8);
    writeLe32(&bytes[0], id);
    writeLe32(&bytes[4], length);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Builds a 4-byte prefix, left at zero, followed by a zlib stream. Repeated bytes pack to far less
// than their size, while random ones hardly shrink, which lets a test choose between a long
// content and a long payload. The fixed seed gives the same bytes on every run.
std::vector<std::uint8_t> packedPayload(std::size_t unpackedSize, bool random) {
    std::vector<std::uint8_t> content(unpackedSize, 0x5A);
    std::mt19937 generator(7);
    if (random) {
        for (auto& byte : content)
            byte = static_cast<std::uint8_t>(generator());
    }
    // Starts as the worst-case room; compress then sets it to the bytes really written, and the
    // resize below cuts the payload to that.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::vector<std::uint8_t> payload(4 + size);
    compress(payload.data() + 4, &size, content.data(), static_cast<uLong>(content.size()));
    payload.resize(4 + size);
    return payload;
}

// Puts the entries back to back into the first module store, leaving the tables before it empty.
// It uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
// value.
ErrorCode loadStore(CodeDatabase& db, const std::vector<std::vector<std::uint8_t>>& entries) {
    TableImage store{0, static_cast<std::uint32_t>(entries.size()), {}, {}, 1};
    for (const auto& e : entries)
        store.data.insert(store.data.end(), e.begin(), e.end());
    std::vector<TableImage> tables(slot::kFirstModules + 1);
    tables[slot::kFirstModules] = store;
    std::vector<std::uint8_t> file;
    std::string detail;
    EXPECT_EQ(DatabaseWriter().encode(tables, 3, file, detail), kSuccess) << detail;
    return testing::loadBytes(db, file);
}

TEST(RemoteQueriesEdges, ModuleSizeLimitsAndDamagedEntries) {
    const auto exact = packedPayload(4096, false);
    const auto over = packedPayload(4097, false);
    const auto long_ = packedPayload(5000, true);
    std::vector<std::uint8_t> corrupt = packedPayload(100, false);
    // Index 8 lies behind the 4-byte prefix and the 2-byte zlib header, so the compressed data
    // itself is changed.
    corrupt[8] ^= 0xFF;
    const auto cut = packedPayload(50, false);
    CodeDatabase db;
    // Loading succeeds despite the bad entries; they show up only when looked up. Entry 6 must
    // stay last: its length claims 10 bytes more than it has, which would otherwise reach into the
    // next entry instead of past the end.
    ASSERT_EQ(
        loadStore(db, {entry(1, exact, static_cast<std::uint32_t>(exact.size())),
                       entry(2, over, static_cast<std::uint32_t>(over.size())),
                       entry(3, long_, static_cast<std::uint32_t>(long_.size())),
                       entry(4, corrupt, static_cast<std::uint32_t>(corrupt.size())), entry(5, {1, 2}, 2),
                       entry(6, cut, static_cast<std::uint32_t>(cut.size() + 10))}),
        kSuccess);
    ModuleBuffer buffer;
    EXPECT_EQ(db.module(ModuleStore::first, 1, buffer), kSuccess);
    EXPECT_EQ(buffer.length, 4096u);
    // Packed, this entry is short; only its unpacked content, 4097 bytes, exceeds the limit by
    // one.
    EXPECT_EQ(db.module(ModuleStore::first, 2, buffer), kDatabaseStreamCorrupt);
    // The existence check does not apply the length limit, so it finds an entry that module() then
    // reports as missing.
    EXPECT_EQ(db.moduleExists(ModuleStore::first, 3), kSuccess);
    EXPECT_EQ(db.module(ModuleStore::first, 3, buffer), kNotFound);  // longer than 4096: treated as missing
    EXPECT_EQ(db.module(ModuleStore::first, 4, buffer), kDatabaseStreamCorrupt);
    EXPECT_EQ(db.module(ModuleStore::first, 5, buffer), kDatabaseStreamCorrupt);  // no room for its prefix
    EXPECT_EQ(db.module(ModuleStore::first, 6, buffer), kDatabaseStreamCorrupt);  // runs past the store
    EXPECT_EQ(db.moduleExists(ModuleStore::first, 7), kNotFound);
}

TEST(RemoteQueriesEdges, EntriesBeyondTheBlobCountAreNotLookedAt) {
    std::vector<TableImage> tables(slot::kFirstModules + 1);
    const auto payload = packedPayload(10, false);
    const auto size = static_cast<std::uint32_t>(payload.size());
    // The table states 2 entries while three are appended below, so the bytes of id 3 are in the
    // file but outside the count.
    tables[slot::kFirstModules] = {0, 2, {}, {}, 1};
    for (const std::uint32_t id : {1u, 2u, 3u}) {
        const auto bytes = entry(id, payload, size);
        tables[slot::kFirstModules].data.insert(tables[slot::kFirstModules].data.end(), bytes.begin(),
                                                bytes.end());
    }
    std::vector<std::uint8_t> file;
    std::string detail;
    ASSERT_EQ(DatabaseWriter().encode(tables, 3, file, detail), kSuccess) << detail;
    CodeDatabase db;
    ASSERT_EQ(testing::loadBytes(db, file), kSuccess);
    EXPECT_EQ(db.moduleExists(ModuleStore::first, 2), kSuccess);
    EXPECT_EQ(db.moduleExists(ModuleStore::first, 3), kNotFound);
}

// Many entries whose ids share their low bits, each id several times: every lookup finds the first.
TEST(RemoteQueriesEdges, EveryIdOfALargeStoreFindsItsFirstEntry) {
    // Ids are multiples of 1 << 20, so their low 20 bits are all zero. Id 300 << 20, for example,
    // is stored at i = 300, 1300 and 2300 with contents {0, 44}, {1, 20} and {2, 252}; a first
    // byte of 0 identifies the first copy.
    Catalogue c;
    for (std::uint32_t i = 0; i < 3000; ++i)
        c.secondModules.push_back(
            {(i % 1000) << 20, {static_cast<std::uint8_t>(i / 1000), static_cast<std::uint8_t>(i)}});
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    ModuleBuffer buffer;
    for (std::uint32_t id = 0; id < 1000; ++id) {
        ASSERT_EQ(db.module(ModuleStore::second, id << 20, buffer), kSuccess) << id;
        EXPECT_EQ(buffer.length, 2u);
        EXPECT_EQ(buffer.data[0], 0) << id;
        EXPECT_EQ(buffer.data[1], static_cast<std::uint8_t>(id)) << id;
        // An id next to a stored one must not match.
        EXPECT_EQ(db.moduleExists(ModuleStore::second, (id << 20) + 1), kNotFound);
    }
}

TEST(RemoteQueriesEdges, KeyCountAboveEightIsReadAsEight) {
    std::vector<TableImage> tables;
    std::string detail;
    ASSERT_EQ(DatabaseWriter().tables(smallCatalogue(), tables, detail), kSuccess);
    // Overwrites the key count of the first remote record before encoding, since the writer is
    // given a valid catalogue. The stored 200 must come back as 8 from each of the three queries
    // that report it.
    writeLe32(&tables[slot::kRemotes].data[16], 200);
    std::vector<std::uint8_t> file;
    ASSERT_EQ(DatabaseWriter().encode(tables, 3, file, detail), kSuccess);
    CodeDatabase db;
    ASSERT_EQ(testing::loadBytes(db, file), kSuccess);
    EXPECT_EQ(db.remoteKeyCount(kRemoteOne), 8u);
    EXPECT_EQ(db.remoteInfo(kRemoteOne, true, true).keyCount, 8u);
    EXPECT_EQ(db.remoteBuildParameters(kRemoteOne).keyCount, 8u);
}

}  // namespace
}  // namespace quorvel
