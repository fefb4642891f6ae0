/*
 * Helpers encode small modules to bytes, and the fixture collects them with models, codes and
 * remotes in an in-memory catalogue. Nothing reaches the linker until open() writes that catalogue
 * to a file, loads it as a database and builds a RemoteImage over it. A test therefore adds its
 * records first and calls open() again after changing them.
 */
#include "linker/tests/catalogue_fixture.h"

#include "database/database_writer.h"

namespace quorvel::testing {

SymbolRecord symbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value,
                    const std::string& name) {
    SymbolRecord record;
    record.attributes = attributes;
    record.section = section;
    record.value = value;
    record.setName(name);
    return record;
}

// `index` is the position of the target in the symbol list of the same module.
RelocationRecord symbolWord(std::uint16_t address, std::uint16_t index) {
    return {address, kRelocWord, kTargetSym, index, 0};
}

Bytes objectBytes(const ObjectModule& module) {
    Bytes bytes;
    // An ASSERT macro returns without a value and cannot be used in a function that returns one,
    // so a failed encoding is recorded and the bytes are returned anyway.
    EXPECT_EQ(encodeObjectModule(module, bytes), kSuccess);
    return bytes;
}

Bytes layoutBytes(std::uint32_t flags, const std::array<Bytes, 4>& planes) {
    LayoutModule layout{flags, planes};
    Bytes bytes;
    EXPECT_EQ(encodeLayoutModule(layout, bytes), kSuccess);
    return bytes;
}

// The entry symbol has value 0 in section 0 and is relative like the section, so it follows the
// code to wherever the linker places it.
Bytes transmitModule(const std::string& entry, Bytes code) {
    ObjectModule module;
    module.symbols = {symbol(kAttrRel | kAttrPub | kAttrRom, 0, 0, entry)};
    module.section = ObjectSection{kAttrRel | kAttrRom, 0, std::move(code), {}};
    return objectBytes(module);
}

Bytes commonModule(std::uint16_t address, Bytes code,
                   const std::vector<std::pair<std::uint16_t, std::string>>& refs) {
    ObjectModule module;
    module.section = ObjectSection{kAttrAbs | kAttrRom, address, std::move(code), {}};
    for (const auto& [offset, name] : refs) {
        // The relocation takes the list size before its symbol is appended, which is the index
        // that symbol is about to get: 0 for the first reference, 1 for the second. Appending the
        // symbol first would make every index one too high.
        module.section->relocations.push_back(
            symbolWord(offset, static_cast<std::uint16_t>(module.symbols.size())));
        module.symbols.push_back(symbol(kAttrExt, kNoSection, 0, name));
    }
    return objectBytes(module);
}

// Brand 1 and device type 1 are the ids that addModel puts into every model.
CatalogueFixture::CatalogueFixture() {
    catalogue.date = 20261218;
    catalogue.brands.push_back({1, std::nullopt, u"BRAND"});
    catalogue.deviceTypes.push_back({1, u"TV"});
}

void CatalogueFixture::addModel(std::uint32_t modelId, std::uint32_t code) {
    catalogue.models.push_back({modelId, 1, 1, code, u"Model", 0});
}

void CatalogueFixture::addCode(std::uint32_t code, std::array<std::uint32_t, 4> transmit,
                               std::uint32_t layoutBase, std::uint32_t family) {
    catalogue.codes.push_back({code, family, transmit, layoutBase, 0});
}

// The result refers to the element inside the catalogue, so set further fields through it before
// adding another remote, which may move the elements.
CatalogueRemote& CatalogueFixture::addRemote(std::uint32_t remoteId, std::uint32_t keyCount,
                                             std::uint32_t commonModuleId, std::uint32_t layoutOffset) {
    CatalogueRemote remote;
    remote.remoteId = remoteId;
    remote.family = kFamily;
    remote.layoutOffset = layoutOffset;
    remote.name = u"Remote";
    remote.keys.assign(keyCount, u"Key");
    remote.commonModule = commonModuleId;
    catalogue.remotes.push_back(remote);
    return catalogue.remotes.back();
}

void CatalogueFixture::addFirst(std::uint32_t id, Bytes content) {
    catalogue.firstModules.push_back({id, std::move(content)});
}

void CatalogueFixture::addSecond(std::uint32_t id, Bytes content) {
    catalogue.secondModules.push_back({id, std::move(content)});
}

void CatalogueFixture::open() {
    // Suite and test name make the path distinct, so different tests do not overwrite each other's
    // file; a second open() in the same test reuses it.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path =
        ::testing::TempDir() + "linker_" + info->test_suite_name() + "_" + info->name() + ".dat";
    std::string detail;
    ASSERT_EQ(DatabaseWriter().write(catalogue, path, detail), kSuccess) << detail;
    database = std::make_unique<CodeDatabase>();
    ASSERT_EQ(database->load(path), kSuccess);
    // The image keeps references to the database and the texts, so it is made after the load and
    // replaced on each open(). Pointers taken from the earlier image are dead from then on.
    image = std::make_unique<RemoteImage>(*database, texts);
}

}  // namespace quorvel::testing
