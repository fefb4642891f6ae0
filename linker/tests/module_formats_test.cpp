/*
 * Checks the binary module formats at their limits and the linker's handling of a special symbol.
 * Layout and block tests encode a module, read it back through a view and compare; a bare header
 * and a block read as the other kind cover refusals. The last test encodes an object module and
 * takes it through addModule and link, then looks at the image.
 */
#include "linker/module_formats.h"

#include <gtest/gtest.h>

#include "linker/linker.h"
#include "linker/linker_errors.h"
#include "linker/module_encoding.h"

namespace quorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ModuleFormats, LayoutKeyCountLimit) {
    for (const std::uint32_t keys : {0u, 255u}) {
        LayoutModule layout;
        for (auto& plane : layout.planes)
            plane.assign(keys, 0x01);
        Bytes bytes;
        ASSERT_EQ(encodeLayoutModule(layout, bytes), kSuccess);
        LayoutModuleView view;
        ASSERT_EQ(readLayoutModule(bytes, view), kSuccess);
        EXPECT_EQ(view.keyCount, keys);
        EXPECT_EQ(view.planes.size(), 4u * keys);
    }
    // A header with no plane bytes behind it, yet the key count is what gets reported, so the
    // count is judged before the planes are looked for.
    Bytes header{'P', 'C', 'd', 'a', 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    LayoutModuleView view;
    EXPECT_EQ(readLayoutModule(header, view), kLinkerLayoutTooManyKeys);
    // With the tag wrong as well, the tag error wins over the count error.
    header[2] = 'c';
    EXPECT_EQ(readLayoutModule(header, view), kLinkerBadLayoutModule);
}

TEST(ModuleFormats, BlockVersionsAndRegions) {
    struct Case {
        BlockKind kind;
        std::uint32_t word;
        std::uint32_t version;
    };
    // A base block's version drops the marker bits, so 0x80000012 gives 0x12 and 0x8003 gives 3; a
    // common block's word is its version unchanged.
    const Case cases[] = {{BlockKind::base, 0x80000012, 0x12},
                          {BlockKind::base, 0x8003, 0x3},
                          {BlockKind::common, 0x8003, 0x8003}};
    for (const Case& c : cases) {
        const Bytes bytes = encodeBlock({c.kind, c.word, {0x10, 0x20}, {Bytes{1, 2}, Bytes{}}});
        // The two regions hold 2 and 0 bytes, so only 2 follow the 24 bytes in front of the
        // contents.
        ASSERT_EQ(bytes.size(), 24u + 2u);
        BlockView block;
        ASSERT_EQ(readBlock(bytes, c.kind, block), kSuccess);
        EXPECT_EQ(block.version(c.kind), c.version);
        EXPECT_EQ(block.regions[0].contents.size(), 2u);
        EXPECT_TRUE(block.regions[1].contents.empty());
        // A base block is no common block and the other way round.
        EXPECT_NE(readBlock(bytes, c.kind == BlockKind::base ? BlockKind::common : BlockKind::base, block),
                  kSuccess);
    }
}

TEST(ModuleFormats, LimitSymbolNamedByARelocationPatchesNothing) {
    ObjectModule module;
    SymbolRecord limit;
    limit.attributes = kAttrAbs | kAttrPub;
    limit.value = 0x2000;
    limit.setName("LAST_ADD_COMMON");
    module.symbols = {limit};
    module.section = ObjectSection{kAttrAbs, 0x100, {0, 0}, {{0, kRelocWord, kTargetSym, 0, 0}}};
    Bytes bytes;
    ASSERT_EQ(encodeObjectModule(module, bytes), kSuccess);
    auto linker = std::make_unique<Linker>();
    // Puts a symbol with a value into the linker, so a relocation resolved to it by mistake would
    // leave a nonzero byte at 0x100.
    ASSERT_EQ(linker->defineSymbol(kAttrAbs, kNoSection, 0x1234, kNoNumber, "Other"), kSuccess);
    ASSERT_EQ(linker->addModule(bytes), kSuccess);
    EXPECT_EQ(linker->addressLimit(), 0x2000);
    EXPECT_EQ(linker->link(), kLinkerSymbolWithoutSection);
    EXPECT_EQ(linker->image()[0x100], 0);
}

}  // namespace
}  // namespace quorvel
