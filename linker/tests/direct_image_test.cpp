/*
 * These tests build direct images, where each device key's code block is copied to a start address
 * the caller supplies. Models, codes and blocks go into the catalogue, open() loads it, and
 * build() passes the shared `starts` and `direct` members to buildDirectImage. The checks then
 * compare region ends, the mask of empty regions and the image bytes, including the model id
 * written into the first bytes of each block.
 */
#include <gtest/gtest.h>

#include "core/utf.h"
#include "linker/linker_errors.h"
#include "linker/tests/catalogue_fixture.h"

namespace quorvel::testing {
namespace {

// Stands for a key without a model; it has the same value as kNoModel and kUnset.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint32_t kOffset = 5000;
using Starts = std::array<std::uint32_t, kDeviceKeys>;

class DirectImageTest : public CatalogueFixture {
  protected:
    // Model m uses code number m - 1000; its block (id code + offset) is `length` bytes of the code's low
    // byte.
    void addModelWithBlock(std::uint32_t model, std::size_t length = 10) {
        const std::uint32_t code = model - 1000;
        addModel(model, code);
        addSecond(code + kOffset, Bytes(length, static_cast<std::uint8_t>(code)));
    }

    // `starts` is both input and output: starts of the remote's keys without a model come back as
    // 0, so a test that builds again has to set the ones it needs.
    ErrorCode build(std::uint32_t remote, ModelIds models) {
        return image->buildDirectImage(remote, models, starts, direct);
    }

    Starts starts{0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x7800};
    DirectImage direct;
};

TEST_F(DirectImageTest, SpecialRemoteKeepsItsSecondKeyInRegionThree) {
    addRemote(kSplitRegionRemoteId, 2, 0, kOffset);
    addModelWithBlock(1001);
    addModelWithBlock(1002, 6);
    open();
    ASSERT_EQ(build(kSplitRegionRemoteId, {1001, 1002, kNone, kNone, kNone, kNone, kNone, kNone}), kSuccess);
    EXPECT_EQ(direct.keyCount, 2u);
    // A set bit is an empty region: 0x36 is bits 1, 2, 4 and 5, which leaves regions 0 and 3 in
    // use. Bits 6 and 7 stay clear although there are eight starts.
    EXPECT_EQ(direct.emptyRegionMask, 0x36u);
    // Ends are exclusive here, unlike those of loadBlock: ten bytes from 0x1000 give 0x100A.
    EXPECT_EQ(direct.regionEnds[0], 0x100Au);
    EXPECT_EQ(direct.regionEnds[1], 0u);
    EXPECT_EQ(direct.regionEnds[3], 0x4006u);
    // Offset 1 still shows the block's own byte, the code number, because the model id replaces
    // only offsets 0, 2, 4 and 6.
    EXPECT_EQ(image->bytesAt(0x4001)[0], 2);
    EXPECT_EQ(image->bytesAt(0x2000)[0], 0xFF);
}

TEST_F(DirectImageTest, ModelIdIsWrittenOverThePlaceholders) {
    addRemote(0x300, 4, 0, kOffset);
    addModel(0x01020304, 7);
    addSecond(7 + kOffset, Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8});
    open();
    ASSERT_EQ(build(0x300, {kNone, kNone, kNone, 0x01020304, kNone, kNone, kNone, kNone}), kSuccess);
    // The id 0x01020304 goes in low byte first at offsets 0, 2, 4 and 6, and the odd offsets keep
    // the block's bytes. The tenth byte lies past the nine-byte block and is still 0xFF.
    const auto bytes = image->bytesAt(0x4000);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10),
              (Bytes{0x04, 0xA1, 0x03, 0xA3, 0x02, 0xA5, 0x01, 0xA7, 0xA8, 0xFF}));
    EXPECT_EQ(direct.regionEnds[3], 0x4009u);
}

TEST_F(DirectImageTest, RegionsOfKeysWithoutModel) {
    addRemote(0x300, 4, 0, kOffset);
    addRemote(0x301, 1, 0, kOffset);
    addModelWithBlock(1001);
    addModelWithBlock(1003);
    addModelWithBlock(1005);
    open();
    ASSERT_EQ(build(0x300, {1001, kNone, 1003, kNone, kNone, kNone, kNone, kNone}), kSuccess);
    // 0x3A is bits 1, 3, 4 and 5. Regions 4 and 5 count as empty though the remote has only four
    // keys, yet their starts are not cleared.
    EXPECT_EQ(direct.emptyRegionMask, 0x3Au);
    EXPECT_EQ(starts[1], 0u);
    EXPECT_EQ(starts[3], 0u);
    EXPECT_EQ(direct.regionEnds[1], 0u);
    EXPECT_EQ(direct.regionEnds[2], 0x300Au);
    EXPECT_EQ(starts[4], 0x5000u);  // beyond the remote's keys: untouched

    // A one-key remote takes the model the user put on another key.
    starts = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x7800};
    ASSERT_EQ(build(0x301, {kNone, kNone, kNone, kNone, 1005, kNone, kNone, kNone}), kSuccess);
    EXPECT_EQ(direct.keyCount, 1u);
    EXPECT_EQ(direct.emptyRegionMask, 0x3Eu);
    // Model 1005 has moved from key index 4 to index 0, so its byte 5 is in the first region and
    // the record of key 4 is unset again.
    EXPECT_EQ(image->bytesAt(0x1001)[0], 5);
    EXPECT_EQ(image->deviceKey(4).modelId, kNone);
}

TEST_F(DirectImageTest, Errors) {
    addRemote(0x300, 2, 0, kOffset);
    addModelWithBlock(1001);
    addModel(1002, 2);  // no block
    open();
    EXPECT_EQ(build(0x999, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone}), 0xFFFFFFFFu);
    EXPECT_EQ(build(0x300, {1001, 1001, 1001, kNone, kNone, kNone, kNone, kNone}), kCategoryTooMuchMemo);
    // Model 8888 is not in the catalogue and model 1002 has no block. Both are gathered into one
    // message, with keys counted from 1.
    EXPECT_EQ(build(0x300, {8888, 1002, kNone, kNone, kNone, kNone, kNone, kNone}), kPreparedMessage);
    EXPECT_EQ(toUtf8(texts.text(static_cast<std::int32_t>(kPreparedMessage))),
              "The codes #1, #2 are not supported on the remote control.");

    // A block must fit below 0x8000 with its model id placeholders; nothing of it is copied otherwise.
    starts[0] = 0x7FF6;
    EXPECT_EQ(build(0x300, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone}), kSuccess);
    starts[0] = 0x7FF7;
    // The successful build left bytes up to 0x7FFF; without a reset they could still be there and
    // the 0xFF check below would say nothing about copying.
    image->linker().reset();
    EXPECT_EQ(build(0x300, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone}),
              kLinkerCodeBlockOutsideImage);
    EXPECT_EQ(image->bytesAt(0x7FF7)[0], 0xFF);
    starts[0] = 0x9000;
    EXPECT_EQ(build(0x300, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone}),
              kLinkerCodeBlockOutsideImage);
}

TEST_F(DirectImageTest, ShortBlockStillGetsItsPlaceholdersInsideTheImage) {
    addRemote(0x300, 1, 0, kOffset);
    addModelWithBlock(1001, 2);
    open();
    // The block is only two bytes, but the id still takes offsets 0 to 6, so 0x7FF9 is the last
    // start that works. The id's top byte, 0x00 for 1001, lands on 0x7FFF, while the region end
    // counts the block alone.
    starts[0] = 0x7FF9;
    EXPECT_EQ(build(0x300, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone}), kSuccess);
    EXPECT_EQ(direct.regionEnds[0], 0x7FFBu);
    EXPECT_EQ(image->bytesAt(0x7FFF)[0], 0x00);
}

}  // namespace
}  // namespace quorvel::testing
