/*
 * Builds database files from catalogues and checks that DatabaseWriter orders the entries, gives
 * repeatable bytes and refuses bad input. Good catalogues are loaded back through CodeDatabase,
 * and one is extracted again and rewritten for a byte comparison. Bad ones must yield an error
 * code plus a detail text that names the offending entry, and must leave an existing file as it
 * was.
 */
#include "database/database_writer.h"

#include <gtest/gtest.h>

#include "database/catalogue_extract.h"
#include "database/code_database.h"
#include "database/database_errors.h"
#include "database/tests/test_database.h"

namespace quorvel {
namespace {

using testing::buildFile;
using testing::smallCatalogue;

// Goes from catalogue to file to database to catalogue and back to a file. Device types and
// explicit orders are not compared field by field with the original; the final byte comparison
// covers what the file holds of them.
TEST(DatabaseWriter, ExtractedCatalogueWritesTheSameFile) {
    const Catalogue original = smallCatalogue();
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, original), kSuccess);
    Catalogue extracted;
    std::string detail;
    ASSERT_EQ(extractCatalogue(db, extracted, detail), kSuccess) << detail;
    EXPECT_EQ(extracted.brands, original.brands);
    EXPECT_EQ(extracted.models, original.models);
    EXPECT_EQ(extracted.codes, original.codes);
    EXPECT_EQ(extracted.remotes, original.remotes);
    EXPECT_EQ(extracted.messages, original.messages);
    EXPECT_EQ(extracted.firstModules, original.firstModules);
    EXPECT_EQ(extracted.secondModules, original.secondModules);
    EXPECT_EQ(extracted.date, original.date);
    // Extraction fills in the order explicitly, including the unnamed brand 30, which comes first.
    EXPECT_EQ(*extracted.brandOrder, (std::vector<std::uint32_t>{30, 11, 10, 12, 20}));
    EXPECT_EQ(buildFile(extracted), buildFile(original));
}

// The output may depend on nothing but the catalogue, neither the time nor unspecified ordering;
// the round trip above relies on this.
TEST(DatabaseWriter, SameCatalogueSameBytes) {
    EXPECT_EQ(buildFile(smallCatalogue()), buildFile(smallCatalogue()));
}

// An order may be partial. Listing only brand 20 puts CEDAR in front and leaves the others in
// their usual sequence.
TEST(DatabaseWriter, ListedOrdersComeFirstAndTheRestFollowInDefaultOrder) {
    Catalogue c = smallCatalogue();
    c.brandOrder = std::vector<std::uint32_t>{20};
    c.modelOrder = std::vector<std::uint32_t>{102, 100};
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    EXPECT_EQ(db.brandList(),
              (std::vector<std::u16string>{u"CEDAR", u"ALDEN [ALDER]", u"ALDER", u"BIRCH [ALDER]"}));
    std::vector<std::uint32_t> ids;
    for (const SearchRow& row : db.search(0, u"", u"", 100))
        ids.push_back(row.modelId);
    // Unlisted models follow in brand display order (now CEDAR first), then name.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{102, 100, 103, 101}));
}

// Message 9 is put in front of 5 in the catalogue, yet a query from id 0 must still give 5 first.
TEST(DatabaseWriter, MessagesAreStoredInIdOrder) {
    Catalogue c = smallCatalogue();
    std::swap(c.messages[0], c.messages[2]);
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    EXPECT_EQ(db.nextMessage(0, 0, 1)->id, 5u);
}

struct BadCatalogue {
    const char* name;
    void (*change)(Catalogue&);
    ErrorCode expected;
    // Only the beginning of the reported detail, so the writer may add an explanation after it.
    // Indexes count from 0.
    const char* detail;
};

// A duplicate is charged to the later entry: the order {100, 100} fails at modelOrder[1]. The size
// cases lie beyond what is accepted, such as 4097 bytes for a module. The text with a NUL is built
// with its length, 3, since it would otherwise end after the A.
const BadCatalogue kBadCatalogues[] = {
    {"duplicate brand id", [](Catalogue& c) { c.brands[1].id = 10; }, kCatalogueDuplicateId, "brands[1].id"},
    {"duplicate model id", [](Catalogue& c) { c.models[3].id = 100; }, kCatalogueDuplicateId, "models[3].id"},
    {"brand order names an unknown brand",
     [](Catalogue& c) {
         c.brandOrder = std::vector<std::uint32_t>{10, 77};
     },
     kCatalogueUnknownId, "brandOrder[1]"},
    {"model order names a model twice",
     [](Catalogue& c) {
         c.modelOrder = std::vector<std::uint32_t>{100, 100};
     },
     kCatalogueDuplicateId, "modelOrder[1]"},
    {"lower-case brand name", [](Catalogue& c) { c.brands[0].name = u"Alder"; }, kCatalogueBadField,
     "brands[0].name"},
    {"nine device keys", [](Catalogue& c) { c.remotes[0].keys.resize(9, u"K"); }, kCatalogueTooLarge,
     "remotes[0].keys"},
    {"module larger than a module buffer", [](Catalogue& c) { c.secondModules[1].content.resize(4097); },
     kCatalogueTooLarge, "modules.second[1]"},
    {"text with a NUL", [](Catalogue& c) { c.models[2].name = std::u16string(u"A\0B", 3); },
     kCatalogueBadField, "models[2].name"},
    {"picture above the limit", [](Catalogue& c) { c.messages[0].picture->pixels.resize(4000000); },
     kCatalogueTooLarge, "messages[0].picture"},
};

class DatabaseWriterRejects : public ::testing::TestWithParam<BadCatalogue> {};

// Each case changes its own fresh copy, so exactly one thing is wrong with it.
TEST_P(DatabaseWriterRejects, WithACodeAndTheEntry) {
    Catalogue c = smallCatalogue();
    GetParam().change(c);
    std::vector<std::uint8_t> file;
    std::string detail;
    EXPECT_EQ(DatabaseWriter().build(c, file, detail), GetParam().expected);
    EXPECT_TRUE(detail.starts_with(GetParam().detail)) << detail;
}

INSTANTIATE_TEST_SUITE_P(Catalogues, DatabaseWriterRejects, ::testing::ValuesIn(kBadCatalogues),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// The content is noise that compression cannot shrink, so a module can be refused even though 4097
// bytes, one more, is the size used for the plain length check.
TEST(DatabaseWriter, IncompressibleModuleOf4096BytesIsRefused) {
    Catalogue c;
    CatalogueModule module{1, std::vector<std::uint8_t>(4096)};
    std::uint32_t x = 1;
    for (auto& byte : module.content) {
        // The 32-bit arithmetic wraps as defined for unsigned types, and the fixed start value
        // gives the same bytes in every run. The first step yields 1103527590, whose bits 16 to 23
        // make the byte 198; the lowest bits repeat too soon to serve as noise.
        x = x * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    c.firstModules.push_back(module);
    std::vector<std::uint8_t> file;
    std::string detail;
    EXPECT_EQ(DatabaseWriter().build(c, file, detail), kCatalogueTooLarge);
}

// The second write fails on the duplicate id. Loading the path afterwards must still find the five
// brands of the first write, so the catalogue has to be checked before the file is touched.
TEST(DatabaseWriter, WriteReplacesAFileOnlyWhenTheCatalogueIsGood) {
    const std::string path = testing::temporaryPath("db.dat");
    std::string detail;
    ASSERT_EQ(DatabaseWriter().write(smallCatalogue(), path, detail), kSuccess) << detail;
    Catalogue bad = smallCatalogue();
    bad.brands[1].id = 10;
    EXPECT_EQ(DatabaseWriter().write(bad, path, detail), kCatalogueDuplicateId);
    CodeDatabase db;
    EXPECT_EQ(db.load(path), kSuccess);
    EXPECT_EQ(db.count(slot::kBrands), 5u);
}

}  // namespace
}  // namespace quorvel
