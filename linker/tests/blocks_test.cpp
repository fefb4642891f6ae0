/*
 * The tests put base block 60 and common block 61 of one remote into a catalogue, write and reload
 * it, and call loadBlock on the resulting image. The first follows two well-formed blocks into the
 * image and checks versions, region bounds and bytes; the second feeds damaged or misplaced blocks
 * and expects a specific error for each. addBlocks only fills the catalogue, so open() has to
 * follow it before `image` is used.
 */
#include <gtest/gtest.h>

#include "linker/linker_errors.h"
#include "linker/tests/catalogue_fixture.h"

namespace quorvel::testing {
namespace {

constexpr std::uint32_t kRemote = 0x400;

class BlocksTest : public CatalogueFixture {
  protected:
    void addBlocks(Bytes base, Bytes common) {
        CatalogueRemote& remote = addRemote(kRemote, 2);
        remote.baseBlock = 60;
        remote.commonBlock = 61;
        addFirst(60, std::move(base));
        addFirst(61, std::move(common));
    }
};

TEST_F(BlocksTest, CopiesRegionsAndReportsVersions) {
    // Bit 31 of the base version does not come back: 0x80000012 is reported as 0x12. The common
    // block's 0x8003 is reported whole.
    addBlocks(encodeBlock({BlockKind::base, 0x80000012, {0x0100, 0x7FFE}, {Bytes{1, 2, 3}, Bytes{4, 5}}}),
              encodeBlock({BlockKind::common, 0x8003, {0x0200, 0x9999}, {Bytes{6}, Bytes{}}}));
    open();
    BlockLoad base, common;
    ASSERT_EQ(image->loadBlock(BlockKind::base, kRemote, base), kSuccess);
    EXPECT_EQ(base.version, 0x12u);
    EXPECT_EQ(base.regionStarts, (std::array<std::uint32_t, 2>{0x0100, 0x7FFE}));
    // Ends are inclusive: three bytes from 0x0100 end at 0x0102, and two bytes from 0x7FFE end on
    // 0x7FFF, the last byte of the image.
    EXPECT_EQ(base.regionEnds, (std::array<std::uint32_t, 2>{0x0102, 0x7FFF}));
    ASSERT_EQ(image->loadBlock(BlockKind::common, kRemote, common), kSuccess);
    EXPECT_EQ(common.version, 0x8003u);
    // Region 1 of the common block is empty, so its start 0x9999 does not fail the load although
    // it lies beyond the image.
    EXPECT_EQ(common.regionEnds[0], 0x0200u);
    // Blocks do not reset the image: both are in it now.
    const auto bytes = image->bytesAt(0);
    EXPECT_EQ(Bytes(bytes.begin() + 0x100, bytes.begin() + 0x104), (Bytes{1, 2, 3, 0xFF}));
    EXPECT_EQ(bytes[0x200], 6);
    EXPECT_EQ(bytes[0x7FFE], 4);
    EXPECT_EQ(bytes[0x7FFF], 5);
}

TEST_F(BlocksTest, Errors) {
    const Bytes good = encodeBlock({BlockKind::base, 1, {0, 0}, {Bytes{1}, Bytes{}}});
    Bytes wrongTag = good;
    wrongTag[2] = 'c';  // "PCcb"
    Bytes longer = good;
    longer.push_back(0);
    struct Case {
        BlockKind kind;
        Bytes content;
        ErrorCode result;
    };
    // The region cases sit on the edges: two bytes at 0x7FFF need 0x8000, one past the image, and
    // for start 0xFFFFFFFF the 32-bit sum of start and length wraps to 0, so comparing that sum
    // with the limit would not catch it.
    const Case cases[] = {
        {BlockKind::base, wrongTag, kLinkerBadBaseBlockTag},
        {BlockKind::common, wrongTag, kLinkerBadCommonBlockTag},
        {BlockKind::base, longer, kLinkerBadBaseBlockLength},
        {BlockKind::base, Bytes(good.begin(), good.begin() + 20), kLinkerBadBaseBlockLength},
        {BlockKind::base, encodeBlock({BlockKind::base, 1, {0x7FFF, 0}, {Bytes{1, 2}, Bytes{}}}),
         kLinkerBaseBlockOutsideImage},
        {BlockKind::common, encodeBlock({BlockKind::common, 1, {0, 0x8000}, {Bytes{1}, Bytes{1}}}),
         kLinkerCommonBlockOutsideImage},
        {BlockKind::common, encodeBlock({BlockKind::common, 1, {0xFFFFFFFF, 0}, {Bytes{1}, Bytes{}}}),
         kLinkerCommonBlockOutsideImage},
    };
    // addBlocks appends, so the remotes and modules of the previous case must go first, or ids 60
    // and 61 would be there twice.
    for (const Case& c : cases) {
        catalogue.remotes.clear();
        catalogue.firstModules.clear();
        const Bytes goodCommon = encodeBlock({BlockKind::common, 1, {0, 0}, {Bytes{1}, Bytes{}}});
        addBlocks(c.kind == BlockKind::base ? c.content : good,
                  c.kind == BlockKind::common ? c.content : goodCommon);
        open();
        BlockLoad load;
        EXPECT_EQ(image->loadBlock(c.kind, kRemote, load), c.result) << std::hex << c.result;
        // For the block at 0x7FFF this shows that a region running over the end is refused before
        // its first byte is copied.
        EXPECT_EQ(image->bytesAt(0x7FFF)[0], 0xFF);
    }
    BlockLoad load;
    EXPECT_EQ(image->loadBlock(BlockKind::base, 0x999, load), kLinkerMissingBaseBlock);
    EXPECT_EQ(image->loadBlock(BlockKind::common, 0x999, load), kLinkerMissingCommonBlock);
}

}  // namespace
}  // namespace quorvel::testing
