/*
 * Holds the catalogue dump that is written to a stream to the text of the same catalogue built in
 * memory and dumped at once. Two helpers produce the two texts from one loaded database, with or
 * without a module codec, and the tests compare them character for character. The failure case
 * damages a packed module and expects an error with nothing in the stream.
 */
#include "database/catalogue_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "database/catalogue_extract.h"
#include "database/tests/test_database.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;

// The text of the whole catalogue built in memory and dumped at once.
std::string dumpedWhole(const CodeDatabase& db, const ModuleCodec* codec) {
    Catalogue catalogue;
    std::string detail;
    EXPECT_EQ(extractCatalogue(db, catalogue, detail), kSuccess) << detail;
    // These arguments fix the form the streamed text has to match: an indent of two spaces,
    // non-ASCII characters left unescaped, and invalid UTF-8 replaced where the default handler
    // would throw.
    return catalogueToJson(catalogue, codec).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dumpedInPieces(const CodeDatabase& db, const ModuleCodec* codec) {
    std::ostringstream out;
    std::string detail;
    EXPECT_EQ(writeCatalogueJson(db, out, codec, detail), kSuccess) << detail;
    return out.str();
}

// A structured form for some modules, with its own nested objects and arrays.
ModuleCodec someStructured() {
    ModuleCodec codec;
    codec.decode = [](ModuleStore store, std::span<const std::uint8_t> content) {
        // A null value means the codec has no structured form for the module, which is then dumped
        // as hex.
        if (store != ModuleStore::first || content.size() != 3)
            return Json();
        // The nested object and the empty array make the streamed text prove its indentation below
        // the module's own level.
        return Json{
            {"object",
             {{"bytes", std::vector<int>(content.begin(), content.end())}, {"empty", Json::array()}}}};
    };
    return codec;
}

TEST(CatalogueDump, WritesTheTextOfTheWholeCatalogueDumpedAtOnce) {
    Catalogue full = testing::smallCatalogue();
    full.brands[2].name = u"BIRCH \u6728";
    full.models[1].name = u"AL\xD800-200";  // a lone surrogate, written as the replacement character
    Catalogue bare;                         // every list empty
    bare.date = 7;
    const ModuleCodec codec = someStructured();
    for (const Catalogue* catalogue : {&full, &bare}) {
        CodeDatabase db;
        ASSERT_EQ(testing::loadCatalogue(db, *catalogue), kSuccess);
        EXPECT_EQ(dumpedInPieces(db, nullptr), dumpedWhole(db, nullptr));
        EXPECT_EQ(dumpedInPieces(db, &codec), dumpedWhole(db, &codec));
    }
}

TEST(CatalogueDump, AModuleThatDoesNotUnpackFailsTheDumpBeforeAnythingIsWritten) {
    std::vector<TableImage> tables;
    std::string detail;
    ASSERT_EQ(DatabaseWriter().tables(testing::smallCatalogue(), tables, detail), kSuccess);
    std::vector<std::uint8_t>& store = tables[slot::kSecondModules].data;
    // The damage is done before encode packs the tables, so the file still loads and the fault
    // first shows when the dump unpacks the module.
    store[store.size() - 3] ^= 0xFF;  // inside the zlib stream of the last entry
    std::vector<std::uint8_t> file;
    ASSERT_EQ(DatabaseWriter().encode(tables, 3, file, detail), kSuccess);
    CodeDatabase db;
    ASSERT_EQ(testing::loadBytes(db, file), kSuccess);
    std::ostringstream out;
    EXPECT_EQ(writeCatalogueJson(db, out, nullptr, detail), kDatabaseStreamCorrupt);
    EXPECT_EQ(detail, "modules.second[1] (id 2005) does not unpack");
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace quorvel
