/*
 * Checks the conversion between a Catalogue and its JSON source in both directions. The first
 * tests hand parsed JSON to catalogueFromJson and look at the values, or at the error code and the
 * detail naming the field at fault. The codec test follows modules through a structured form and
 * back. The last ones write files and read them with readCatalogueFile, where text the parser
 * itself refuses must still be reported by field.
 */
#include "database/catalogue_json.h"

#include <gtest/gtest.h>

#include "database/database_errors.h"
#include "database/tests/test_database.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;
using testing::smallCatalogue;

// The date handed to each read, which a source without a "date" gets; being fixed, it keeps the
// results independent of the clock.
constexpr std::uint32_t kNow = 1234;

TEST(CatalogueJson, CatalogueSurvivesTheRoundTrip) {
    Catalogue c = smallCatalogue();
    c.brands[3].name = u"C\u00c9DAR \u6728";
    // The order lists are optional, so one is set here to cover the present case; the next test
    // covers an absent one.
    c.brandOrder = std::vector<std::uint32_t>{20, 10};
    Catalogue back;
    std::string detail;
    // Going through text, not just the Json value, also covers the encoding of the non-ASCII brand
    // name.
    ASSERT_EQ(catalogueFromJson(Json::parse(catalogueToJson(c).dump()), back, detail, kNow), kSuccess)
        << detail;
    EXPECT_EQ(back, c);
}

TEST(CatalogueJson, ReadsTheDocumentedForms) {
    // Numbers may be plain JSON numbers or strings with a 0x or 0X prefix, and hex bytes may be in
    // either case, with or without spaces between them.
    const Json source = Json::parse(R"({
        "brands": [{"id": "0x10", "name": "OAK"}, {"id": 17, "name": "ASH", "main": 16}],
        "models": [{"id": 4294967295, "brand": 16, "types": "0X3", "code": 9, "name": "M 1"}],
        "codes": [{"code": 9, "family": 1, "transmit": [5]}],
        "remotes": [{"remoteId": "0x33440124", "family": 2, "keys": ["TV", "SAT"], "sharedLayout": true}],
        "messages": [{"id": 3, "text": "Hello", "picture": {"width": 1, "height": 1, "pixels": "ff 00 7F"}}],
        "modules": {"first": [{"id": 5, "hex": "50436363"}]}
    })");
    Catalogue c;
    std::string detail;
    ASSERT_EQ(catalogueFromJson(source, c, detail, kNow), kSuccess) << detail;
    EXPECT_EQ(c.date, kNow);
    EXPECT_EQ(c.brands[0].id, 16u);
    EXPECT_FALSE(c.brands[0].main.has_value());
    EXPECT_EQ(c.brands[1].main, 16u);
    EXPECT_EQ(c.models[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(c.models[0].types, 3u);
    // A list shorter than four is filled up with zeros.
    EXPECT_EQ(c.codes[0].transmit, (std::array<std::uint32_t, 4>{5, 0, 0, 0}));
    EXPECT_EQ(c.remotes[0].keys.size(), 2u);
    EXPECT_EQ(c.remotes[0].sharedLayout, 1u);
    EXPECT_EQ(c.messages[0].picture->pixels, (std::vector<std::uint8_t>{0xFF, 0x00, 0x7F}));
    EXPECT_EQ(c.firstModules[0].content, (std::vector<std::uint8_t>{0x50, 0x43, 0x63, 0x63}));
    // An absent order list stays without a value, which is distinct from an empty list.
    EXPECT_FALSE(c.brandOrder.has_value());
}

struct BadSource {
    const char* json;
    const char* detail;
};

TEST(CatalogueJson, RejectsBadFieldsNamingThem) {
    // Each case breaks one rule, and indexes in the details count from 0. "0x100000000" is 2^32,
    // one more than 32 bits hold; "12" fails because a number in a string needs the 0x prefix;
    // "ABC" has three digits, which is one and a half bytes. A misspelt field is an error too, so
    // it cannot be dropped unnoticed.
    const BadSource cases[] = {
        {R"({"brands": [{"id": -1}]})", "brands[0].id: negative number"},
        {R"({"brands": [{"id": "0x100000000"}]})", "brands[0].id: \"0x100000000\""},
        {R"({"brands": [{"id": "12"}]})", "brands[0].id: \"12\""},
        {R"({"brands": [{"name": "X"}]})", "brands[0]: \"id\" is missing"},
        {R"({"brands": [{"id": 1, "nmae": "X"}]})", "brands[0]: unknown field \"nmae\""},
        {R"({"model": []})", "catalogue: unknown field \"model\""},
        {R"({"models": [{"id": 1, "brand": 1, "types": 1, "code": 1, "name": 5}]})",
         "models[0].name: expected a string"},
        {R"({"codes": [{"code": 1, "family": 1, "transmit": [1, 2, 3, 4, 5]}]})",
         "codes[0].transmit: at most 4"},
        {R"({"modules": {"first": [{"id": 1, "hex": "ABC"}]}})", "modules.first[0].hex: an odd number"},
        {R"({"modules": {"second": [{"id": 1, "hex": "zz"}]}})", "modules.second[0].hex: 'z'"},
        {R"({"modelOrder": [1, "x"]})", "modelOrder[1]"},
        {R"([])", "catalogue: expected an object"},
    };
    for (const BadSource& c : cases) {
        Catalogue catalogue;
        std::string detail;
        EXPECT_EQ(catalogueFromJson(Json::parse(c.json), catalogue, detail, kNow), kCatalogueBadField)
            << c.json;
        // Only the start is compared, so a message may go on after the part given in the table.
        EXPECT_TRUE(detail.starts_with(c.detail)) << c.json << " gave " << detail;
    }
}

TEST(CatalogueJson, ModuleCodecConvertsStructuredForms) {
    ModuleCodec codec;
    // Returning false refuses the entry: the reader fails with kCatalogueModuleUnconvertible and
    // puts the module's path before this error text.
    codec.encode = [](ModuleStore store, const Json& entry, std::vector<std::uint8_t>& content,
                      std::string& error) {
        if (store != ModuleStore::second || !entry.contains("bytes")) {
            error = "not a layout";
            return false;
        }
        content = entry["bytes"].get<std::vector<std::uint8_t>>();
        return true;
    };
    // The null result for the first store makes its module fall back to "hex", so one dump shows
    // both forms.
    codec.decode = [](ModuleStore store, std::span<const std::uint8_t> content) {
        return store == ModuleStore::second
                   ? Json{{"bytes", std::vector<std::uint8_t>(content.begin(), content.end())}}
                   : Json();
    };
    Catalogue c;
    c.firstModules = {{1, {0xAB}}};
    c.secondModules = {{2, {1, 2, 3}}};
    const Json dumped = catalogueToJson(c, &codec);
    EXPECT_EQ(dumped["modules"]["first"][0]["hex"], "ab");
    // The codec returned only "bytes"; the dump puts the id beside it in the same object.
    EXPECT_EQ(dumped["modules"]["second"][0], (Json{{"id", 2}, {"bytes", {1, 2, 3}}}));

    Catalogue back;
    std::string detail;
    ASSERT_EQ(catalogueFromJson(dumped, back, detail, kNow, &codec), kSuccess) << detail;
    EXPECT_EQ(back.secondModules, c.secondModules);
    // The same JSON without a codec has no way to turn "bytes" into content, so the missing "hex"
    // is what gets reported.
    EXPECT_EQ(catalogueFromJson(dumped, back, detail, kNow), kCatalogueModuleUnconvertible);
    EXPECT_TRUE(detail.starts_with("modules.second[0]: no \"hex\"")) << detail;
    const Json notLayout = Json::parse(R"({"modules": {"first": [{"id": 1, "bytes": [1]}]}})");
    EXPECT_EQ(catalogueFromJson(notLayout, back, detail, kNow, &codec), kCatalogueModuleUnconvertible);
    EXPECT_EQ(detail, "modules.first[0]: not a layout");
}

TEST(CatalogueJson, SourceFileThatIsNotJson) {
    const std::string path = testing::temporaryPath("source.json");
    // The text ends inside a string, so it is cut off rather than merely holding a wrong field.
    testing::writeBytes(path, {'{', '"', 'a'});
    Catalogue c;
    std::string detail;
    EXPECT_EQ(readCatalogueFile(path, c, detail, kNow), kCatalogueUnreadable);
    EXPECT_NE(detail.find("not valid JSON"), std::string::npos);
    // A file that does not exist gives the same code as one that does not parse.
    EXPECT_EQ(readCatalogueFile(path + ".absent", c, detail, kNow), kCatalogueUnreadable);
}

struct BadSourceFile {
    std::string text;
    ErrorCode error;
    const char* detail;  // after "<path>: "
};

TEST(CatalogueJson, SourceFileThatDoesNotParseNamesTheField) {
    // 1e400 is well-formed JSON but beyond the range of a double (about 1.8e308), so the parser
    // refuses it; it still has to count as a bad field, not as unreadable text. The long id and
    // the deep nesting test the length of the message: 200 steps of "[0]" alone would take 600
    // characters, more than the 400 allowed beyond the path.
    const BadSourceFile cases[] = {
        {R"({"date": 1e400})", kCatalogueBadField, "date: a number out of range (1e400)"},
        {R"({"date": -1e400})", kCatalogueBadField, "date: a number out of range (-1e400)"},
        {R"({"brands": [{"id": 1}, {"id": 1)" + std::string(1000000, '0') + "}]}", kCatalogueBadField,
         "brands[1].id: a number out of range (1000"},
        {R"({"messages": [{"id": 1, "picture": {"width": 1e999}}]})", kCatalogueBadField,
         "messages[0].picture.width: a number out of range"},
        {R"({"models": [{"id": 1,}]})", kCatalogueUnreadable, "not valid JSON (models[0]: parse error"},
        {"{\"brands\": " + std::string(200, '[') + std::string(200, ']') + "}", kCatalogueUnreadable,
         "not valid JSON (brands[0][0]"},
    };
    const std::string path = testing::temporaryPath("source.json");
    for (const BadSourceFile& c : cases) {
        testing::writeBytes(path, std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        Catalogue catalogue;
        std::string detail;
        // The source is cut to 80 characters in the failure output because one case is over a
        // million long.
        EXPECT_EQ(readCatalogueFile(path, catalogue, detail, kNow), c.error) << c.text.substr(0, 80);
        EXPECT_TRUE(detail.starts_with(path + ": " + c.detail)) << detail.substr(0, 200);
        // A message stays readable whatever the size of the text at fault.
        EXPECT_LT(detail.size(), path.size() + 400);
    }
}

}  // namespace
}  // namespace quorvel
