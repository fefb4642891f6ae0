/*
 * Writes a generated catalogue to a temporary database once for the suite and then runs one test
 * for each profile name. A test opens a simulated programmer with start, picks model ids with
 * chosenModels, sends them with the program function of the remote's family and reads the codes
 * back with the matching identify function. The catalogue, path and database are static and shared
 * by the tests, while device and simulator belong to one test. The codes read back are compared
 * with the model ids themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "database/code_database.h"
#include "database/database_writer.h"
#include "linker/remote_image.h"
#include "simulator/sample_catalogue.h"
#include "simulator/tests/simulator_fixture.h"

namespace quorvel::testing {
namespace {

// Programs each built-in profile's remote with images built from the sample catalogue, the way the
// programming flows send them, and identifies it afterwards: what the remote reports must be what the
// catalogue's blocks and the chosen models say.
class SampleProgrammingTest : public SimulatorTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // The random number in the file name keeps test processes that run at the same time apart.
    // path is set before the first assertion, because TearDownTestSuite dereferences it.
    static void SetUpTestSuite() {
        catalogue = new Catalogue(makeSampleCatalogue({.models = 800, .seed = 11}));
        path = new std::string((std::filesystem::temp_directory_path() /
                                ("quorvel-programming-" + std::to_string(std::random_device{}()) + ".dat"))
                                   .string());
        std::string detail;
        ASSERT_EQ(DatabaseWriter().write(*catalogue, *path, detail), 0u) << detail;
        database = new CodeDatabase;
        ASSERT_EQ(database->load(*path), 0u);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove(*path);
        delete database;
        delete path;
        delete catalogue;
    }

    // Models for the first keys, each of another device type and with a code the family supports.
    ModelIds chosenModels(const SampleRemoteModel& remote) const {
        const std::uint32_t family =
            remote.family == RemoteFamily::g1 ? kSampleFamilyKeyG1 : kSampleFamilyKeyG2;
        ModelIds ids;
        ids.fill(kNoModel);
        std::size_t key = 0;
        std::uint32_t typesUsed = 0;
        for (const auto& model : catalogue->models) {
            if (key == remote.keyCount)
                break;
            const bool supported =
                std::any_of(catalogue->codes.begin(), catalogue->codes.end(),
                            [&](const auto& c) { return c.code == model.code && c.family == family; });
            // One shared type bit is enough to reject a model. With typesUsed at 0x5 a model of
            // types 0x4 is skipped, while one of 0x2 is taken and makes it 0x7.
            if (!supported || (typesUsed & model.types) != 0)
                continue;
            typesUsed |= model.types;
            ids[key++] = model.id;
        }
        return ids;
    }

    void writeG1Region(RemoteImage& image, std::uint32_t start, std::uint32_t end) {
        // end is the last address inside the region, and the last write may reach past it: 0x4000
        // to 0x4014 gives writes at 0x4000 and 0x4010, the second covering up to 0x401F. The
        // 32-bit cursor can pass an end of 0xFFFF, where a 16-bit one would wrap to 0.
        for (std::uint32_t cursor = start; cursor <= end; cursor += 16)
            ASSERT_EQ(
                device->g1Write16(static_cast<std::uint16_t>(cursor), image.bytesAt(cursor).first<16>()), 0u);
    }
    void verifyG1Region(RemoteImage& image, std::uint32_t start, std::uint32_t end) {
        for (std::uint32_t cursor = start; cursor <= end; cursor += 256) {
            // The last stretch is rounded up to a multiple of 32: 40 remaining bytes give (40 +
            // 31) / 32 * 32 = 64, and a full 256 stays 256. The sum covers the same rounded range.
            const std::uint32_t n = (std::min<std::uint32_t>(end - cursor + 1, 256) + 31) / 32 * 32;
            ASSERT_EQ(device->g1VerifyBlock(static_cast<std::uint16_t>(cursor), static_cast<std::uint16_t>(n),
                                            image.g1BlockSum(cursor, cursor + n - 1)),
                      0u)
                << std::hex << cursor;
        }
    }

    void programG1(const SampleRemoteModel& remote, const ModelIds& ids) {
        RemoteImage image(*database, texts);
        std::uint16_t id0 = 0, id1 = 0;
        std::uint32_t remoteId = 0, id3 = 0;
        ASSERT_EQ(device->g1ReadInfo(id0, id1, remoteId, id3), 0u);
        ASSERT_EQ(remoteId, remote.remoteId);
        for (const BlockKind kind : {BlockKind::base, BlockKind::common}) {
            BlockLoad load;
            ASSERT_EQ(image.loadBlock(kind, remoteId, load), 0u);
            // The versions must differ before the write, or the comparison after it would also
            // pass with nothing written. id0 goes with the base block, id1 with the common one.
            ASSERT_NE(kind == BlockKind::base ? id0 : id1, load.version) << "the factory blocks are older";
            ASSERT_EQ(device->g1Prepare(), 0u);
            // Region 1 is there when it has a start, as the flow has it.
            const std::size_t regions = load.regionStarts[1] != 0 ? 2 : 1;
            for (std::size_t r = 0; r < regions; ++r)
                writeG1Region(image, load.regionStarts[r], load.regionEnds[r]);
            for (std::size_t r = 0; r < regions; ++r)
                verifyG1Region(image, load.regionStarts[r], load.regionEnds[r]);
            ASSERT_EQ(device->g1End(), 0u);
            ASSERT_EQ(device->g1ReadInfo(id0, id1, remoteId, id3), 0u);
            EXPECT_EQ(kind == BlockKind::base ? id0 : id1, load.version)
                << "the rewritten block reports its version";
        }
        LinkedImage linked;
        ASSERT_EQ(image.buildLinkedImage(remoteId, ids, linked), 0u);
        ASSERT_EQ(device->g1Prepare(), 0u);
        writeG1Region(image, linked.imageFirst, linked.imageLast);
        verifyG1Region(image, linked.imageFirst, linked.imageLast);
        ASSERT_EQ(device->g1End(), 0u);
    }

    RemoteCodes identifyG1() {
        RemoteCodes codes{};
        std::size_t next = 0;
        for (std::uint8_t index = 0; index <= 4; ++index) {
            std::array<std::uint8_t, 8> fields{};
            EXPECT_EQ(device->g1ReadCodes(index, fields), 0u);
            for (std::size_t f = 0; f < 2; ++f) {
                // The first field of index 0 is not taken as a code, so five reads offer at most
                // nine. Once the array is full, further fields are ignored.
                if ((index == 0 && f == 0) || next == codes.size())
                    continue;
                const std::uint8_t* b = &fields[4 * f];
                // The first two bytes are the high half, and each half has its low byte first: 34
                // 12 78 56 becomes 0x12345678.
                codes[next++] = (std::uint32_t(b[0] | (b[1] << 8)) << 16) | std::uint32_t(b[2] | (b[3] << 8));
            }
        }
        return codes;
    }

    void programG2(const ModelIds& ids) {
        RemoteImage image(*database, texts);
        std::uint8_t id0 = 0, id1 = 0;
        std::uint32_t remoteId = 0, blockSize = 0, extraStart = 0;
        std::array<std::uint32_t, kDeviceKeys> starts{};
        ASSERT_EQ(device->g2ReadIdentity(id0, id1, remoteId, &starts, &blockSize, &extraStart), 0u);
        DirectImage direct;
        ASSERT_EQ(image.buildDirectImage(remoteId, ids, starts, direct), 0u);
        for (std::uint8_t slot = 0; slot < kDeviceKeys; ++slot) {
            const std::uint32_t end = direct.regionEnds[slot];
            if (end == 0)
                continue;
            // The sum equals a bitwise or only while the mask leaves out the slot's own bit and
            // stays below 64: slot 1 with mask 0x3C gives 64 + 2 + 60 = 126, or 0x7E.
            ASSERT_EQ(device->g2Select(static_cast<std::uint8_t>(64 + (1u << slot) + direct.emptyRegionMask),
                                       false),
                      0u);
            // Here end is the address after the last byte. The last block is cut to what remains:
            // with a block size of 32, 70 bytes go as 32, 32 and 6. A block size of 0 would never
            // advance the cursor.
            for (std::uint32_t cursor = starts[slot]; cursor < end; cursor += blockSize)
                ASSERT_EQ(device->g2WriteBlock(slot, cursor,
                                               static_cast<std::uint8_t>(std::min(blockSize, end - cursor)),
                                               image.bytesAt(cursor)),
                          0u);
            ASSERT_EQ(device->g2VerifyRegion(starts[slot], end - starts[slot],
                                             image.complementSum(starts[slot], end)),
                      0u);
            ASSERT_EQ(device->g2Select(static_cast<std::uint8_t>(1u << slot), true), 0u);
        }
        ASSERT_EQ(device->g2Finish(id1), 0u);
        ASSERT_EQ(device->g2EndLink(), 0u);
    }

    RemoteCodes identifyG2() {
        RemoteCodes codes;
        codes.fill(kNoCode);
        std::uint8_t id0 = 0, id1 = 0;
        std::uint32_t remoteId = 0;
        std::array<std::uint32_t, kDeviceKeys> starts{};
        EXPECT_EQ(device->g2ReadIdentity(id0, id1, remoteId, &starts, nullptr, nullptr), 0u);
        const std::uint32_t keyCount = database->remoteKeyCount(remoteId);
        const bool split = remoteId == 0x33440124 && keyCount == 2;
        // The split remote keeps its second key in region 3.
        std::vector<std::size_t> regions;
        // The split remote gives regions 0 and 3, others 0 up to keyCount - 1. Codes are first
        // stored by region, since the status bits below are counted by region too.
        for (std::size_t r = 0; r < keyCount; ++r)
            regions.push_back(split && r == 1 ? 3 : r);
        for (std::size_t r : regions) {
            std::array<std::uint8_t, 4> bytes{};
            EXPECT_EQ(device->g2ReadMemory(starts[r], 4, bytes), 0u);
            codes[r] = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
        }
        std::uint16_t status = 0;
        EXPECT_EQ(device->g2ReadStatus(status), 0u);
        for (std::size_t i = 0; i < 6; ++i)
            if ((status >> i) & 1)
                codes[i] = kNoCode;
        // The move to key 1 has to follow the status loop. Done earlier, the code would be judged
        // by the bit of region 1 instead of region 3.
        if (split) {
            codes[1] = codes[3];
            codes[3] = kNoCode;
        }
        return codes;
    }

    static Catalogue* catalogue;
    static std::string* path;
    static CodeDatabase* database;
    TextTable texts;
};

Catalogue* SampleProgrammingTest::catalogue = nullptr;
std::string* SampleProgrammingTest::path = nullptr;
CodeDatabase* SampleProgrammingTest::database = nullptr;

TEST_P(SampleProgrammingTest, TheRemoteHoldsWhatWasProgrammed) {
    const SampleRemoteModel& remote = *findSampleRemote(GetParam());
    start(GetParam());
    const ModelIds ids = chosenModels(remote);
    // Keys are filled in order, so a model on the last key means that the earlier ones have theirs
    // too.
    ASSERT_NE(ids[remote.keyCount - 1], kNoModel);
    RemoteCodes expected;
    std::copy(ids.begin(), ids.end(), expected.begin());
    if (remote.family == RemoteFamily::g1) {
        programG1(remote, ids);
        EXPECT_EQ(identifyG1(), expected);
    } else {
        programG2(ids);
        EXPECT_EQ(identifyG2(), expected);
        EXPECT_EQ(simulator->g2()->finishes(), 1u);
    }
    // Looks at the simulated remote directly, so the result does not rest on the device's read
    // commands alone.
    EXPECT_EQ(simulator->remote().codes(), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, SampleProgrammingTest,
                         ::testing::Values("g1", "g1-duo", "g1-six", "g2", "g2-six", "g2-special"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace quorvel::testing
