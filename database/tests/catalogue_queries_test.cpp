/*
 * Loads small catalogues into a CodeDatabase and checks what its queries answer: brand list,
 * device type boxes, search, model names, messages, pictures and strings. Tests on the
 * CatalogueQueries fixture get a freshly loaded smallCatalogue() each, so their expected ids and
 * names come from that catalogue. The CatalogueQueriesEdges tests mostly build their own
 * catalogue, or raw tables, to reach one limit. Search also leaves state behind that brandDisplay
 * reads, so the order of those two calls matters.
 */
#include <gtest/gtest.h>

#include "database/code_database.h"
#include "database/picture.h"
#include "database/records.h"
#include "database/tests/test_database.h"

namespace quorvel {
namespace {

using testing::smallCatalogue;

// Pads with zeros to three digits, so 7 becomes 007 and 299 stays as it is. The std::min keeps the
// unsigned subtraction from wrapping for numbers of four digits or more. Digits are ASCII, so
// copying char to char16_t keeps their values.
std::u16string fromDigits(std::uint32_t value) {
    std::string digits = std::to_string(value);
    digits.insert(0, 3 - std::min<std::size_t>(3, digits.size()), '0');
    return std::u16string(digits.begin(), digits.end());
}

class CatalogueQueries : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a half-prepared
    // database.
    void SetUp() override { ASSERT_EQ(testing::loadCatalogue(db, smallCatalogue()), kSuccess); }

    // Keeps the order of the rows, so comparing the result checks the sorting of a search as well
    // as its matches.
    std::vector<std::uint32_t> ids(const std::vector<SearchRow>& rows) {
        std::vector<std::uint32_t> result;
        for (const SearchRow& row : rows)
            result.push_back(row.modelId);
        return result;
    }

    CodeDatabase db;
};

// The catalogue has five brands but the list has four entries, because brand 30 has no name. An
// alias shows its main brand in brackets; a main brand stands alone here, unlike in search rows,
// where it lists its aliases.
TEST_F(CatalogueQueries, BrandListShowsNamedBrandsInDisplayOrderWithTheirMainBrand) {
    const std::vector<std::u16string> expected{u"ALDEN [ALDER]", u"ALDER", u"BIRCH [ALDER]", u"CEDAR"};
    EXPECT_EQ(db.brandList(), expected);
    EXPECT_EQ(db.brandName(12), u"BIRCH");
    // Brand 30 exists without a name and 31 does not exist; both give the empty string, so
    // brandName cannot tell them apart.
    EXPECT_EQ(db.brandName(30), u"");
    EXPECT_EQ(db.brandName(31), u"");
}

// Brand 13 names main brand 77, which is not in the table. It must then appear without brackets
// and still be found by its own prefix, instead of vanishing along with its main brand.
TEST(CatalogueQueriesEdges, AliasWithoutItsMainBrandIsListedUnderItsOwnName) {
    Catalogue c;
    c.brands = {{13, 77, u"ELM"}, {14, std::nullopt, u"FIR"}};
    c.models = {{1, 13, 1, 1, u"E1", 0}};
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    EXPECT_EQ(db.brandList(), (std::vector<std::u16string>{u"ELM", u"FIR"}));
    const auto rows = db.search(0, u"EL", u"", 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].brand, u"ELM");
}

// A search mask of 0 means no type filter, yet model 1, whose own mask is 0, must still be left
// out. Mask 0x1 then finds nothing, as model 2 only has bit 0x10.
TEST(CatalogueQueriesEdges, ModelWithoutTypesIsNeverAResult) {
    Catalogue c;
    c.brands = {{1, std::nullopt, u"OAK"}};
    c.models = {{1, 1, 0, 1, u"NONE", 0}, {2, 1, 0x10, 1, u"SOME", 0}};
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    const auto rows = db.search(0, u"", u"", 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].modelId, 2u);
    EXPECT_TRUE(db.search(0x1, u"", u"", 10).empty());
}

// A box keeps the index its type has in the table. The unnamed type at index 2 leaves box 2 hidden
// with value 0, and SAT stays in box 3 instead of moving up, while the shown count is 3.
TEST_F(CatalogueQueries, DeviceTypeBoxesSkipUnnamedTypesAndRecordTheirPosition) {
    const DeviceTypeBoxes boxes = db.deviceTypeBoxes();
    EXPECT_EQ(boxes.shown, 3);
    EXPECT_TRUE(boxes.boxes[0].shown);
    EXPECT_EQ(boxes.boxes[0].caption, u"TV");
    EXPECT_EQ(boxes.boxes[1].value, 0x2u);
    EXPECT_FALSE(boxes.boxes[2].shown);
    EXPECT_EQ(boxes.boxes[2].value, 0u);
    EXPECT_EQ(boxes.boxes[3].caption, u"SAT");
    EXPECT_EQ(boxes.boxes[3].value, 0x8u);
    EXPECT_FALSE(boxes.boxes[3].checked);
    for (std::size_t i = 4; i < 16; ++i)
        EXPECT_FALSE(boxes.boxes[i].shown);
    // The record holds the table index 3, not 2, which would be its rank among the shown types.
    EXPECT_EQ(DeviceTypeRecord::read(db.record(slot::kDeviceTypes, 3)).boxPosition, 3u);
}

// Eighteen types meet sixteen boxes: indexes 0 to 15 are shown, 16 and 17 are not. The record of
// type 17 still carries its position, so that value can lie outside the box array and must be
// checked before it is used as an index.
TEST(CatalogueQueriesEdges, TypesFromPosition16OnAreNeverShown) {
    Catalogue c;
    for (std::uint32_t i = 0; i < 18; ++i)
        c.deviceTypes.push_back({1u << i, u"T" + std::u16string(1, u'A' + i)});
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    const DeviceTypeBoxes boxes = db.deviceTypeBoxes();
    EXPECT_EQ(boxes.shown, 16);
    EXPECT_EQ(boxes.boxes[15].value, 1u << 15);
    EXPECT_EQ(DeviceTypeRecord::read(db.record(slot::kDeviceTypes, 17)).boxPosition, 17u);
}

// One search with the model ids it must return, in row order. A typeMask of 0 and empty texts do
// not filter.
struct SearchCase {
    const char* name;
    std::uint32_t typeMask;
    std::u16string brand;
    std::u16string model;
    std::int32_t maxRows;
    std::vector<std::uint32_t> expected;
};

// The fixture is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SearchCases : public CatalogueQueries, public ::testing::WithParamInterface<SearchCase> {};

// A type mask matches when it shares at least one bit with the model: 102 has mask 0x3 and is
// found by 0x2 as well as by 0x9. Text for an alias also brings up its main brand, which is why
// BIR returns model 100 ahead of 102.
TEST_P(SearchCases, FindsTheModels) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(ids(db.search(c.typeMask, c.brand, c.model, c.maxRows)), c.expected);
}

// Search order: brand display order (ALDEN, ALDER, BIRCH, CEDAR), unnamed brand and missing brand never
// match.
const SearchCase kSearchCases[] = {
    {"everything", 0, u"", u"", 1000, {101, 100, 102, 103}},
    {"brand prefix matches a main brand and one alias", 0, u"ALD", u"", 1000, {101, 100}},
    {"lower-case brand text", 0, u"ald", u"", 1000, {101, 100}},
    {"brand list entry of an alias searches for the alias", 0, u"ALDEN [ALDER]", u"", 1000, {101, 100}},
    {"alias brand alone", 0, u"BIR", u"", 1000, {100, 102}},
    {"ignored characters and case in the model text", 0, u"", u"xr-40", 1000, {100}},
    {"model text inside the name", 0, u"", u"200", 1000, {101}},
    {"model text that matches nothing", 0, u"", u"ZZZ", 1000, {}},
    {"type mask", 0x2, u"", u"", 1000, {101, 102}},
    {"type mask of several bits", 0x9, u"", u"", 1000, {100, 102, 103}},
    {"brand that is not a prefix", 0, u"LDER", u"", 1000, {}},
    {"three rows", 0, u"", u"", 3, {101, 100, 102}},
    {"no rows", 0, u"", u"", 0, {}},
    {"negative row limit", 0, u"", u"", -5, {}},
};

// Test names may not contain spaces or punctuation, so these become underscores: "xr-40" would
// turn into xr_40. Two case names must therefore differ in more than punctuation, or gtest rejects
// the duplicate.
INSTANTIATE_TEST_SUITE_P(Queries, SearchCases, ::testing::ValuesIn(kSearchCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // std::isalnum is undefined for negative values other than EOF, which a plain char can
        // hold.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
});

TEST_F(CatalogueQueries, SearchRowsCarryEveryField) {
    const auto rows = db.search(0, u"", u"", 1000);
    ASSERT_EQ(rows.size(), 4u);
    // Row numbers count from 1, not from 0.
    EXPECT_EQ(rows[0].row, 1u);
    EXPECT_EQ(rows[0].typeName, u"VCR");
    EXPECT_EQ(rows[0].brand, u"ALDEN");
    EXPECT_EQ(rows[0].model, u"AL-200");
    EXPECT_EQ(rows[0].code, 502u);
    EXPECT_TRUE(rows[0].hasKeyAssignment);  // its own document
    EXPECT_EQ(rows[0].background, 0xC0C0C0u);
    EXPECT_EQ(rows[0].textColour, 0u);

    EXPECT_EQ(rows[1].row, 2u);
    // With no brand text every named alias of ALDER is listed, in display order.
    EXPECT_EQ(rows[1].brand, u"ALDER [ALDEN, BIRCH]");
    EXPECT_FALSE(rows[1].hasKeyAssignment);  // the first record of code 501 has none, the later one does
    EXPECT_EQ(rows[1].background, 0xE0E0E0u);

    EXPECT_EQ(rows[2].typeName, u"");       // mask 0x3 matches no type exactly
    EXPECT_TRUE(rows[3].hasKeyAssignment);  // through its code record
}

// brandDisplay lists the aliases that the latest search matched. ALD matches ALDEN but not BIRCH,
// so ALDER shows one alias; after CED it shows none.
TEST_F(CatalogueQueries, BrandDisplayFollowsTheLastSearch) {
    // The rows are ignored; the call is made for the brand state it leaves behind.
    db.search(0, u"ALD", u"", 10);
    EXPECT_EQ(db.brandDisplay(10), u"ALDER [ALDEN]");
    EXPECT_EQ(db.brandDisplay(11), u"ALDEN");
    db.search(0, u"CED", u"", 10);
    EXPECT_EQ(db.brandDisplay(10), u"ALDER");
    EXPECT_EQ(db.brandDisplay(99), u"");
}

// The full text would have 6 + 300 * 8 + 299 * 2 + 1 = 3005 characters. The cut has to fall
// between two aliases and leave room for the ellipsis and the closing bracket within
// kBrandDisplayLimit.
TEST(CatalogueQueriesEdges, LongAliasListIsCutAtAWholeAlias) {
    Catalogue c;
    c.brands.push_back({1, std::nullopt, u"MAIN"});
    for (std::uint32_t i = 0; i < 300; ++i) {
        // Ids from 100 on stay clear of main brand 1, and the zero padding makes name order equal
        // to number order.
        c.brands.push_back({100 + i, 1, u"ALIAS" + fromDigits(i)});
    }
    c.models = {{1, 1, 1, 1, u"M", 0}};
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    const auto rows = db.search(0, u"", u"", 10);
    ASSERT_EQ(rows.size(), 1u);
    const std::u16string_view text = rows[0].brand;
    EXPECT_LE(text.size(), kBrandDisplayLimit);
    EXPECT_TRUE(text.starts_with(u"MAIN [ALIAS000, ALIAS001, "));
    EXPECT_TRUE(text.ends_with(u", \u2026]"));
}

// There are 10005 matching models, so it is the cap and not the supply that ends the result. The
// last row number equals the row count because numbering starts at 1.
TEST(CatalogueQueriesEdges, RowLimitAbove9999GivesAtMost9999Rows) {
    Catalogue c;
    c.brands = {{1, std::nullopt, u"B"}};
    for (std::uint32_t i = 0; i < 10005; ++i)
        c.models.push_back({i, 1, 1, 1, u"M", 0});
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    EXPECT_EQ(db.search(0, u"", u"", 10000).size(), 9999u);
    EXPECT_EQ(db.search(0, u"", u"", 20000).back().row, 9999u);
}

TEST_F(CatalogueQueries, ModelNamesAndKeyAssignmentDocuments) {
    const ModelNames names = db.modelNames(101);
    EXPECT_TRUE(names.found);
    EXPECT_EQ(names.brandName, u"ALDEN");  // the alias itself, not its main brand
    EXPECT_EQ(names.modelName, u"AL-200");
    const ModelNames missing = db.modelNames(0xFFFFFFFF);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.brandName, u"");
    EXPECT_EQ(missing.modelName, u"");
    EXPECT_FALSE(db.modelNames(555).found);
    EXPECT_EQ(db.modelNames(105).brandName, u"");  // brand not in the table

    // The three ways to a document: the model's own (101), the one of its code record (103), and 0
    // for none, which an unknown model gives too.
    EXPECT_EQ(db.keyAssignmentDocument(101), 7u);
    EXPECT_EQ(db.keyAssignmentDocument(103), 66u);
    EXPECT_EQ(db.keyAssignmentDocument(100), 0u);  // first record of its code wins
    EXPECT_EQ(db.keyAssignmentDocument(555), 0u);
}

struct MessageCase {
    std::uint32_t lastId;
    std::uint32_t lastTime;
    std::uint32_t now;
    std::optional<std::uint32_t> expected;
};

// The next message is the one with the smallest id above lastId. After the last one, 9, that
// message itself comes again once its interval has passed, and exactly 3600 seconds is enough. In
// the final case 0xFFFFFF00 + 3600 would wrap to 3344 in 32 bits and make the message look due.
TEST_F(CatalogueQueries, NextMessage) {
    const std::uint32_t now = 1800000000;
    const MessageCase cases[] = {
        {0, 0, now, 5},
        {6, 0, now, 7},
        {9, now - 600, now, std::nullopt},  // shown 10 minutes ago, repeats after 60
        {9, now - 3600, now, 9},
        {10, 0, now, std::nullopt},
        {9, 0xFFFFFF00u, now, std::nullopt},  // a repeat time beyond 2106 does not wrap round
    };
    for (const MessageCase& c : cases) {
        const auto message = db.nextMessage(c.lastId, c.lastTime, c.now);
        // Presence is compared first, so that neither optional is dereferenced while empty.
        ASSERT_EQ(message.has_value(), c.expected.has_value()) << "lastId " << c.lastId;
        if (message) {
            EXPECT_EQ(message->id, *c.expected);
        }
    }
    const auto seven = db.nextMessage(6, 0, now);
    EXPECT_EQ(seven->text, u"Seven");
    EXPECT_EQ(seven->repeatInterval, 60u);
}

// The expiry time itself no longer counts as valid: message 7 is given at 1999, and at 2000 the
// search moves on to 9.
TEST(CatalogueQueriesEdges, ExpiredMessagesAreSkipped) {
    Catalogue c = smallCatalogue();
    c.messages[1].expiry = 2000;
    CodeDatabase db;
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    EXPECT_EQ(db.nextMessage(6, 0, 1999)->id, 7u);
    EXPECT_EQ(db.nextMessage(6, 0, 2000)->id, 9u);
}

// A 2 by 1 picture has 6 pixel bytes, three for each pixel. The failing lookups are a message
// without picture, a position 3 bytes before the end of the heap, and one so high that adding a
// length in 32 bits would wrap.
TEST_F(CatalogueQueries, MessagePictureBlob) {
    const auto message = db.nextMessage(0, 0, 1);
    const auto blob = db.heapBlob(message->picture);
    ASSERT_TRUE(blob.has_value());
    Picture picture;
    ASSERT_EQ(unpackPicture(*blob, picture), kSuccess);
    EXPECT_EQ(picture, (Picture{2, 1, {1, 2, 3, 4, 5, 6}}));
    EXPECT_FALSE(db.heapBlob(db.nextMessage(6, 0, 1)->picture).has_value());
    EXPECT_FALSE(db.heapBlob(db.count(slot::kPictures) - 3).has_value());
    EXPECT_FALSE(db.heapBlob(0xFFFFFFFE).has_value());
}

TEST_F(CatalogueQueries, NormalizeDropsIgnoredCharactersAndUpperCasesAsciiLetters) {
    EXPECT_EQ(db.normalize(u"xr-40 .b"), u"XR40B");
    EXPECT_EQ(db.normalize(u"a/b\u00e9"), u"A/B\u00e9");
    db.setIgnoreCharacters(u" -./\u00e9");
    EXPECT_EQ(db.normalize(u"a/b\u00e9\u00c9"), u"AB\u00c9");
    EXPECT_EQ(db.search(0, u"", u"x/r40", 10).size(), 1u);
}

// Encodes raw tables, since the heap here must end without a terminator. Positions count 16-bit
// units: 0 is A, 2 is B, whose reading stops at the end of the heap, and 3 is already past it.
TEST(CatalogueQueriesEdges, StringsNeverReadPastTheHeap) {
    std::vector<TableImage> tables(slot::kStrings + 1);
    tables[slot::kStrings] = {2, 3, {'A', 0, 0, 0, 'B', 0}, {}, 1};  // "A", then "B" without terminator
    std::vector<std::uint8_t> file;
    std::string detail;
    ASSERT_EQ(DatabaseWriter().encode(tables, 1, file, detail), kSuccess);
    CodeDatabase db;
    ASSERT_EQ(testing::loadBytes(db, file), kSuccess);
    EXPECT_EQ(db.string(0), u"A");
    EXPECT_EQ(db.string(2), u"B");
    EXPECT_EQ(db.string(3), u"");
    EXPECT_EQ(db.string(0xFFFFFFFF), u"");
}

// Queries need no prior load; each one answers with its empty result.
TEST(CatalogueQueriesEdges, EmptyDatabaseFindsNothing) {
    CodeDatabase db;
    EXPECT_TRUE(db.brandList().empty());
    EXPECT_EQ(db.deviceTypeBoxes().shown, 0);
    EXPECT_TRUE(db.search(0, u"", u"", 1000).empty());
    EXPECT_FALSE(db.nextMessage(0, 0, 0).has_value());
    EXPECT_FALSE(db.heapBlob(0).has_value());
    EXPECT_EQ(db.brandDisplay(1), u"");
}

}  // namespace
}  // namespace quorvel
