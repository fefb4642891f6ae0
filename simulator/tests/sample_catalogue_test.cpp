/*
 * Generates the sample catalogue, writes it as a database file, loads that file and checks that
 * its contents can be found and linked. Data runs from makeSampleCatalogue through DatabaseWriter
 * to CodeDatabase and on to RemoteImage, which is tried with the sample remotes of both families.
 * The in-memory catalogue and the loaded database are shared by the suite, so a test must leave
 * them unchanged.
 */
#include "simulator/sample_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "database/code_database.h"
#include "database/database_writer.h"
#include "database/picture.h"
#include "linker/remote_image.h"
#include "simulator/tests/simulator_fixture.h"

namespace quorvel::testing {
namespace {

// Built on the first call and then kept, so references and iterators into it stay valid between
// calls.
const Catalogue& sample() {
    static const Catalogue catalogue = makeSampleCatalogue({.models = 1500, .seed = 7});
    return catalogue;
}

// The sample written and loaded once for the whole suite.
class SampleCatalogueTest : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, which is why path and database are static. The
    // random part of the name keeps two runs at the same time from writing one file.
    static void SetUpTestSuite() {
        path = new std::string((std::filesystem::temp_directory_path() /
                                ("quorvel-sample-" + std::to_string(std::random_device{}()) + ".dat"))
                                   .string());
        std::string detail;
        ASSERT_EQ(DatabaseWriter().write(sample(), *path, detail), 0u) << detail;
        database = new CodeDatabase;
        ASSERT_EQ(database->load(*path), 0u);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove(*path);
        delete database;
        delete path;
    }

    // Models of the given family's codes, `count` of them, cycling through the device types from `type`.
    static ModelIds modelsOfTypes(std::uint32_t family, std::size_t count, std::size_t type) {
        std::map<std::uint32_t, std::vector<std::uint32_t>> byType;
        // Only codes with a record for the family are taken. Pools are keyed by the whole types
        // mask, so the single-bit lookup below finds models that have exactly one device type.
        for (const auto& model : sample().models)
            if (supports(model.code, family))
                byType[model.types].push_back(model.id);
        ModelIds ids;
        ids.fill(kNoModel);
        for (std::size_t k = 0; k < count; ++k) {
            // The type index wraps round: with 12 types, type 10 and k 3 give 13 % 12 = 1.
            // Multiplying by 13 moves the pick within a pool as type changes.
            const auto& pool = byType[1u << ((type + k) % sample().deviceTypes.size())];
            ids[k] = pool.at((type * 13 + k) % pool.size());
        }
        return ids;
    }
    static bool supports(std::uint32_t code, std::uint32_t family) {
        const auto& codes = sample().codes;
        return std::any_of(codes.begin(), codes.end(),
                           [&](const auto& c) { return c.code == code && c.family == family; });
    }

    static std::string* path;
    static CodeDatabase* database;
    TextTable texts;
};

std::string* SampleCatalogueTest::path = nullptr;
CodeDatabase* SampleCatalogueTest::database = nullptr;

TEST_F(SampleCatalogueTest, HoldsEveryKindOfCatalogueContent) {
    const Catalogue& c = sample();
    const auto aliases =
        std::count_if(c.brands.begin(), c.brands.end(), [](const auto& b) { return b.main.has_value(); });
    EXPECT_EQ(c.brands.size() - aliases, kSampleBrands);
    EXPECT_GT(aliases, 30);
    EXPECT_GE(c.deviceTypes.size(), 12u);
    EXPECT_EQ(c.models.size(), 1500u);
    EXPECT_EQ(database->brandList().size(), c.brands.size());

    // A code has one record per family, so a count of 1 means a code for one family only.
    std::map<std::uint32_t, int> recordsPerCode;
    for (const auto& code : c.codes)
        ++recordsPerCode[code.code];
    const auto single = std::count_if(recordsPerCode.begin(), recordsPerCode.end(),
                                      [](const auto& e) { return e.second == 1; });
    // Multiplying avoids integer division. The two checks together ask for more than 1% and less
    // than 3%: with 500 codes, 6 to 14 of them.
    EXPECT_GT(single * 100, static_cast<long>(recordsPerCode.size())) << "about 2% for one family only";
    EXPECT_LT(single * 100, static_cast<long>(recordsPerCode.size()) * 3);

    std::multiset<std::uint32_t> keyCounts;
    for (const auto& model : sampleRemoteModels()) {
        const RemoteInfo info = database->remoteInfo(model.remoteId, true, true);
        ASSERT_TRUE(info.found) << model.profile;
        EXPECT_EQ(info.keyCount, model.keyCount);
        // The multiset keeps duplicates, so the comparison below also fixes the number of G1
        // remotes at three.
        if (model.family == RemoteFamily::g1)
            keyCounts.insert(model.keyCount);
        EXPECT_EQ(database->remoteBuildParameters(model.remoteId).sharedLayout, model.sharedLayout);
    }
    EXPECT_EQ(keyCounts, (std::multiset<std::uint32_t>{2, 4, 6}));
    EXPECT_TRUE(database->remoteBuildParameters(0x33440124).special);

    for (const std::uint32_t id : {1u, 2u}) {
        const auto message = database->nextMessage(id - 1, 0, kSampleDate);
        ASSERT_TRUE(message) << id;
        const auto blob = database->heapBlob(message->picture);
        ASSERT_TRUE(blob);
        Picture picture;
        ASSERT_EQ(unpackPicture(*blob, picture), 0u);
        // Rows take 3 bytes a pixel, rounded up to a multiple of 4: a width of 5 gives 15, so 16
        // bytes a row.
        EXPECT_EQ(picture.pixels.size(), std::size_t{(picture.width * 3 + 3) / 4 * 4} * picture.height);
    }
}

TEST_F(SampleCatalogueTest, EveryCodeRecordsModulesExist) {
    // A second-store module id is the code's layoutBase plus a remote's layoutOffset, so each code
    // needs a module for every G1 remote's offset.
    std::vector<std::uint32_t> offsets;
    for (const auto& model : sampleRemoteModels())
        if (model.family == RemoteFamily::g1)
            offsets.push_back(model.layoutOffset);
    for (const auto& code : sample().codes) {
        for (std::uint32_t id : code.transmit)
            if (id != 0)
                EXPECT_EQ(database->moduleExists(ModuleStore::first, id), 0u) << code.code;
        for (std::uint32_t offset : offsets)
            EXPECT_EQ(database->moduleExists(ModuleStore::second, code.layoutBase + offset), 0u) << code.code;
    }
}

TEST_F(SampleCatalogueTest, TheSameOptionsGiveTheSameFile) {
    // build fills a byte vector, so equality covers the whole output; a time stamp or an unseeded
    // random value in it would break this.
    std::vector<std::uint8_t> first, again, other;
    std::string detail;
    ASSERT_EQ(DatabaseWriter().build(makeSampleCatalogue({.models = 300, .seed = 3}), first, detail), 0u);
    ASSERT_EQ(DatabaseWriter().build(makeSampleCatalogue({.models = 300, .seed = 3}), again, detail), 0u);
    ASSERT_EQ(DatabaseWriter().build(makeSampleCatalogue({.models = 300, .seed = 4}), other, detail), 0u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST_F(SampleCatalogueTest, EveryG1RemoteLinksModelsOfEveryDeviceType) {
    RemoteImage image(*database, texts);
    for (const auto& remote : sampleRemoteModels()) {
        if (remote.family != RemoteFamily::g1)
            continue;
        // Stepping by keyCount lets the keys of successive rounds cover the list without gaps: 4
        // keys and 12 types give starts 0, 4 and 8.
        for (std::size_t type = 0; type < sample().deviceTypes.size(); type += remote.keyCount) {
            const ModelIds ids = modelsOfTypes(kSampleFamilyKeyG1, remote.keyCount, type);
            LinkedImage linked;
            ASSERT_EQ(image.buildLinkedImage(remote.remoteId, ids, linked), 0u)
                << remote.profile << " type " << type;
            EXPECT_EQ(linked.imageFirst, remote.g1.userStart);
            EXPECT_LE(linked.imageLast, remote.g1.userLimit);
            // The common module puts the model ids where the remote's program reads them back.
            const auto bytes = image.bytesAt(remote.g1.userStart + kG1CodeTableOffset + kG1CodeFieldSize);
            for (std::size_t k = 0; k < kDeviceKeys; ++k) {
                const auto word = [&](std::size_t at) {
                    return std::uint32_t{bytes[at]} | (bytes[at + 1] << 8);
                };
                // The high word comes first and each word is low byte first, the same order the
                // code reads return. Keys without a model are compared too and must hold kNoModel.
                EXPECT_EQ((word(4 * k) << 16) | word(4 * k + 2), ids[k]) << remote.profile << " key " << k;
            }
        }
        for (const bool base : {true, false}) {
            BlockLoad load;
            ASSERT_EQ(image.loadBlock(base ? BlockKind::base : BlockKind::common, remote.remoteId, load), 0u);
            EXPECT_EQ(load.version, base ? remote.version0 : remote.version1);
        }
    }
}

TEST_F(SampleCatalogueTest, ACodeForTheOtherFamilyOnlyIsReportedUnsupported) {
    const auto& models = sample().models;
    const auto g2Only = std::find_if(models.begin(), models.end(), [](const auto& m) {
        return !supports(m.code, kSampleFamilyKeyG1) && supports(m.code, kSampleFamilyKeyG2);
    });
    ASSERT_NE(g2Only, models.end());
    RemoteImage image(*database, texts);
    ModelIds ids;
    ids.fill(kNoModel);
    ids[1] = g2Only->id;
    LinkedImage linked;
    EXPECT_EQ(image.buildLinkedImage(0x47310104, ids, linked), kPreparedMessage);
}

TEST_F(SampleCatalogueTest, EveryG2RemoteTakesModelsOfEveryDeviceType) {
    RemoteImage image(*database, texts);
    for (const auto& remote : sampleRemoteModels()) {
        if (remote.family != RemoteFamily::g2)
            continue;
        for (std::size_t type = 0; type < sample().deviceTypes.size(); type += remote.keyCount) {
            std::array<std::uint32_t, kDeviceKeys> starts{};
            std::copy(remote.g2.regionStarts.begin(), remote.g2.regionStarts.end(), starts.begin());
            DirectImage direct;
            ASSERT_EQ(image.buildDirectImage(remote.remoteId,
                                             modelsOfTypes(kSampleFamilyKeyG2, remote.keyCount, type), starts,
                                             direct),
                      0u)
                << remote.profile;
            for (std::size_t r = 0; r < kDeviceKeys; ++r) {
                // An end of 0 means the region got no content; subtracting a start from it could
                // wrap round to a huge unsigned value.
                if (direct.regionEnds[r] == 0)
                    continue;
                EXPECT_LE(direct.regionEnds[r] - starts[r], remote.g2.regionLength);
                // G2 memory is addressed in 16-bit words, so a region's length must be even.
                EXPECT_EQ((direct.regionEnds[r] - starts[r]) % 2, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
