/*
 * Checks the conversion between module bytes and their readable JSON form in both directions.
 * Objects, layouts and blocks go through moduleFromJson and moduleToJson and must come back byte
 * for byte. Bytes without a faithful JSON form must yield no form at all, and a faulty entry must
 * fail with a detail text that begins with the path of the bad field.
 */
#include "linker/module_json.h"

#include <gtest/gtest.h>

#include "database/database_errors.h"
#include "linker/module_encoding.h"
#include "linker/tests/catalogue_fixture.h"

namespace quorvel::testing {
namespace {

using nlohmann::json;

TEST(ModuleJson, ObjectModuleInReadableForm) {
    // Mixes the accepted spellings: attributes as names with a plain number among them, hex with
    // and without spaces, and a relocation type as a name or as a number. Section, number and
    // addend are each left out somewhere, so that defaults are used too.
    const json entry = json::parse(R"({"object": {
        "symbols": [
            {"name": "Entry", "attributes": ["REL", "PUB", "ROM"], "section": 0, "value": 2},
            {"name": "Model1H", "attributes": ["EXT", 8192]},
            {"name": "", "attributes": ["LOC", "REL"], "section": 0, "value": 4, "number": 3}
        ],
        "section": {"attributes": ["ABS"], "address": 4096, "code": "a0 01 02 0304",
                    "relocations": [{"address": 1, "type": "WORD", "target": ["SYM"], "index": 1, "addend": 5},
                                    {"address": 0, "type": 7, "target": ["SEC", "CUR", 1], "index": 0}]}
    }})");
    Bytes bytes;
    std::string detail;
    ASSERT_EQ(moduleFromJson(entry, bytes, detail), kSuccess) << detail;
    const auto module = decodeObjectModule(bytes);
    ASSERT_TRUE(module);
    ASSERT_EQ(module->symbols.size(), 3u);
    EXPECT_EQ(module->symbols[0].attributes, kAttrRel | kAttrPub | kAttrRom);
    EXPECT_EQ(module->symbols[0].value, 2);
    // Names and numbers in the list are joined by OR; 8192 is 0x2000.
    EXPECT_EQ(module->symbols[1].attributes, kAttrExt | 0x2000);
    // Fields left out of the entry become the "none" values rather than 0, since 0 is a real
    // section index, as the first symbol shows.
    EXPECT_EQ(module->symbols[1].section, kNoSection);
    EXPECT_EQ(module->symbols[1].number, kNoNumber);
    EXPECT_EQ(module->symbols[2].number, 3);
    ASSERT_TRUE(module->section);
    EXPECT_EQ(module->section->address, 0x1000);
    EXPECT_EQ(module->section->code, (Bytes{0xA0, 1, 2, 3, 4}));
    ASSERT_EQ(module->section->relocations.size(), 2u);
    EXPECT_EQ(module->section->relocations[0].type, kRelocWord);
    EXPECT_EQ(module->section->relocations[0].addend, 5);
    EXPECT_EQ(module->section->relocations[1].type, 7);
    // The target list is combined in the same way, flag names and the plain 1 into one byte.
    EXPECT_EQ(module->section->relocations[1].targetKind, kTargetSec | kTargetCur | 1);

    // The dump gives the same form back.
    const auto dumped = moduleToJson(bytes);
    ASSERT_TRUE(dumped);
    Bytes again;
    ASSERT_EQ(moduleFromJson(*dumped, again, detail), kSuccess);
    // Compares bytes, not JSON, because one module can be spelled in several ways: "0304" and "03
    // 04" mean the same code.
    EXPECT_EQ(again, bytes);
    // Bits that have no name must survive the dump, so they come out as one number after the
    // names.
    EXPECT_EQ((*dumped)["object"]["symbols"][1]["attributes"], json::parse(R"(["EXT", 8192])"));
    EXPECT_EQ((*dumped)["object"]["section"]["relocations"][1]["type"], 7);
}

TEST(ModuleJson, LayoutsAndBlocksRoundTrip) {
    // The layout's four planes have equal lengths, as the format demands; the block has an empty
    // second region, which must not vanish on the way through JSON.
    const Bytes layout = layoutBytes(1, {Bytes{0x00, 0x9F}, Bytes{1, 2}, Bytes{3, 4}, Bytes{5, 6}});
    const Bytes block = encodeBlock({BlockKind::common, 0x8003, {0x100, 0x200}, {Bytes{1, 2}, Bytes{}}});
    for (const Bytes& bytes : {layout, block}) {
        const auto form = moduleToJson(bytes);
        ASSERT_TRUE(form);
        Bytes again;
        std::string detail;
        ASSERT_EQ(moduleFromJson(*form, again, detail), kSuccess) << detail;
        EXPECT_EQ(again, bytes);
    }
    // Dumped hex is lower case with a space between bytes.
    EXPECT_EQ((*moduleToJson(layout))["layout"]["planes"][0], "00 9f");
    EXPECT_EQ((*moduleToJson(block))["block"]["kind"], "common");
}

TEST(ModuleJson, BytesThatAreNoModuleStayHex) {
    // One byte more than the module needs. The JSON form has no place for it, so converting back
    // would lose it.
    Bytes trailing = transmitModule("Send", {1, 2});
    trailing.push_back(0);
    Bytes junkAfterName = transmitModule("Send", {1, 2});
    // Changes a byte behind the text of the symbol's name. A name in JSON is only its text, so
    // this byte could not be restored either.
    junkAfterName[16 + 8 + 20] = 'x';
    const Bytes cases[] = {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, trailing, junkAfterName, Bytes{}};
    for (const Bytes& bytes : cases)
        EXPECT_FALSE(moduleToJson(bytes)) << ::testing::PrintToString(bytes);
}

TEST(ModuleJson, FaultsNameTheField) {
    struct Case {
        const char* entry;
        const char* detail;
    };
    // Each entry is valid JSON, so the fault is found by moduleFromJson and not by the parser. In
    // the sixth case each field reads well alone, but the relocation names symbol 0 of an empty
    // list, so the object as a whole is reported. In the eighth the count of planes is right and
    // the last one is shorter than the others.
    const Case cases[] = {
        {R"({"object": {}, "layout": {}})", "module: needs exactly one of"},
        {R"({"object": {"symbols": [{"name": "A", "attributes": ["XYZ"]}]}})",
         "object.symbols[0].attributes: unknown"},
        {R"({"object": {"symbols": [{"name": "0123456789012345678901234567890123", "attributes": []}]}})",
         "object.symbols[0].name: must be"},
        {R"({"object": {"section": {"attributes": [], "code": "0g"}}})", "object.section.code: is not hex"},
        {R"({"object": {"section": {"attributes": [], "code": "", "relocations": [{"address": 0, "type": "LONG", "target": []}]}}})",
         "object.section.relocations[0].type"},
        {R"({"object": {"symbols": [], "section": {"attributes": [], "code": "00", "relocations": [{"address": 0, "type": "WORD", "target": ["SYM"], "index": 0}]}}})",
         "object: is not a valid object module"},
        {R"({"layout": {"planes": ["00", "00", "00"]}})", "layout.planes: must be a list of four"},
        {R"({"layout": {"planes": ["00", "00", "00", ""]}})",
         "layout.planes: must be four planes of the same"},
        {R"({"block": {"kind": "user", "regions": []}})", "block.kind"},
        {R"({"block": {"kind": "base", "regions": [{"address": -1, "contents": ""}]}})",
         "block.regions[0].address"},
    };
    for (const Case& c : cases) {
        // Starts with a byte in it, so the empty check below proves that a failed conversion
        // clears the output.
        Bytes bytes{9};
        std::string detail;
        EXPECT_EQ(moduleFromJson(json::parse(c.entry), bytes, detail), kCatalogueBadField) << c.entry;
        // A search from the back limited to position 0 is a prefix test, so the rest of the
        // wording may change freely.
        EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
        EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
}  // namespace quorvel::testing
