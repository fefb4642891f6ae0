/*
 * The tests run complete linked builds and look at what became of the key layouts: which section
 * each Layout symbol names, which keys the shift mask marks, and how plane 0 bytes are rewritten
 * from transmit modules to slots. KeyLayoutsTest covers remotes with separate layouts per key.
 * SharedLayoutTest derives from it and covers remotes with sharedLayout set, where two layouts are
 * merged into one; it computes the expected merge itself and compares it, compressed, with the
 * bytes in the image.
 */
#include <gtest/gtest.h>

#include <string>

#include "linker/layout_compression.h"
#include "linker/linker_errors.h"
#include "linker/tests/catalogue_fixture.h"

namespace quorvel::testing {
namespace {

constexpr std::uint32_t kRemote = 0x200;
constexpr std::uint32_t kCommon = 10;
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::size_t kMerged = 29;

// A 29-key layout whose byte of plane p, key k is tag + 4 * k + p (plane 0 then names transmit module 0).
Bytes taggedLayout(std::uint8_t tag, std::uint32_t flags = 0, std::size_t keys = kMerged) {
    std::array<Bytes, 4> planes;
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t k = 0; k < keys; ++k) {
            // The high nibble of plane 0 varies with the key and the low nibble is 0, so key 9
            // gives 0x10. In the other planes 4 * k + p differs for each byte of a layout, so a
            // byte taken from the wrong key or plane shows up.
            planes[p].push_back(p == 0 ? static_cast<std::uint8_t>((k % 8) << 4)
                                       : static_cast<std::uint8_t>(tag + 4 * k + p));
        }
    }
    return layoutBytes(flags, planes);
}

class KeyLayoutsTest : public CatalogueFixture {
  protected:
    // The common module has no external references, so a build needs no particular transmit
    // symbols to resolve it.
    void SetUp() override { addFirst(kCommon, commonModule(0x1000, Bytes(4, 0), {})); }

    // Model 1000 + c uses code c with transmit module 20 and layout `layout`.
    void addCodeWithLayout(std::uint32_t c, std::uint32_t layout) {
        addModel(1000 + c, c);
        addCode(c, {20, 0, 0, 0}, layout);
        // Codes added by this helper share transmit module 20, which must go into the catalogue
        // just once however many codes a test adds.
        if (std::none_of(catalogue.firstModules.begin(), catalogue.firstModules.end(),
                         [](const auto& m) { return m.id == 20; })) {
            addFirst(20, transmitModule("Send", {0x99}));
        }
    }

    // Returns the section index of the symbol Layout01 to Layout08 for a key counted from 1, or -1
    // when there is none; the wide signed type keeps -1 apart from any 16-bit section number.
    std::int64_t layoutSection(unsigned key) {
        const Linker& linker = image->linker();
        const std::string name = (key < 10 ? "Layout0" : "Layout") + std::to_string(key);
        for (std::size_t i = 0; i < linker.symbolCount(); ++i) {
            const SymbolRecord* s = linker.symbolAt(static_cast<std::int64_t>(i));
            if (s->nameView() == name)
                return s->section;
        }
        return -1;
    }

    LinkedImage linked;
};

TEST_F(KeyLayoutsTest, KeysSharingALayoutNameOneCopy) {
    addRemote(kRemote, 3, kCommon);
    addCodeWithLayout(1, 500);
    addCodeWithLayout(2, 501);
    addSecond(500, taggedLayout(0x40));
    addSecond(501, taggedLayout(0x60));
    open();
    ASSERT_EQ(image->buildLinkedImage(kRemote, {1001, 1002, 1001, kNone, kNone, kNone, kNone, kNone}, linked),
              kSuccess);
    // common, macro, placeholder, transmit, layout 500, layout 501
    ASSERT_EQ(image->linker().sectionCount(), 6u);
    // Keys 1 and 3 use the same model and so name the same section. Keys 4 to 8 do not exist on
    // this remote but still get symbols, which name that section too.
    EXPECT_EQ(layoutSection(1), 4);
    EXPECT_EQ(layoutSection(2), 5);
    for (unsigned key = 3; key <= 8; ++key)
        EXPECT_EQ(layoutSection(key), 4) << key;
}

TEST_F(KeyLayoutsTest, ShiftFlagMarksEveryKeyWithThatLayout) {
    addRemote(kRemote, 4, kCommon);
    addCodeWithLayout(1, 500);
    addCodeWithLayout(2, 501);
    // Flag 0x2 must not count as a shift flag, so bit 1, for key 2, stays clear in the mask.
    addSecond(500, taggedLayout(0x40, kLayoutShiftFlag));
    addSecond(501, taggedLayout(0x60, 0x2));
    open();
    ASSERT_EQ(image->buildLinkedImage(kRemote, {1001, 1002, 1001, kNone, kNone, kNone, kNone, kNone}, linked),
              kSuccess);
    // Key 4 repeats key 3, so it has layout 500 too.
    EXPECT_EQ(image->maskShift(), 0b1101u);
}

// The low nibble of a plane 0 byte picks one of the code's transmit modules and is replaced by
// that module's slot, while the high nibble stays: 0x23 becomes 0x25 and 0x70 becomes 0x74. 0x9F,
// 0xBF, 0xDF and 0xFF pass unchanged, but 0x1F is refused, as is 0x05, since a code has only
// modules 0 to 3. The error carries the key index and the byte.
TEST_F(KeyLayoutsTest, PlaneZeroBytesBecomeSlots) {
    struct Case {
        std::uint8_t byte;
        std::uint8_t translated;
        ErrorCode result;
    };
    // Key index 1 uses a code whose transmit module 3 is in slot 5 and module 0 in slot 4.
    const Case cases[] = {
        {0x9F, 0x9F, kSuccess},
        {0xDF, 0xDF, kSuccess},
        {0xBF, 0xBF, kSuccess},
        {0xFF, 0xFF, kSuccess},
        {0x23, 0x25, kSuccess},
        {0x70, 0x74, kSuccess},
        {0x05, 0, layoutReferenceError(1, 0x05)},
        {0x1F, 0, layoutReferenceError(1, 0x1F)},
    };
    addRemote(kRemote, 2, kCommon);
    addModel(1001, 1);
    addModel(1002, 2);
    // The first code fills slots 0 to 3, so the second code's two modules get slots 4 and 5, and a
    // translated nibble differs from the original.
    addCode(1, {30, 31, 32, 33}, 500);
    addCode(2, {34, 0, 0, 35}, 501);
    for (std::uint32_t id = 30; id <= 35; ++id)
        addFirst(id, transmitModule("T" + std::to_string(id), {0}));
    addSecond(500, taggedLayout(0x40));
    for (const Case& c : cases) {
        // Keeps layout 500 and drops the layout 501 of the previous case.
        catalogue.secondModules.resize(1);
        // With a single key each plane is one byte, so the plane 0 byte under test comes directly
        // after the layout header.
        addSecond(501, layoutBytes(0, {Bytes{c.byte}, Bytes{1}, Bytes{2}, Bytes{3}}));
        open();
        ASSERT_EQ(
            image->buildLinkedImage(kRemote, {1001, 1002, kNone, kNone, kNone, kNone, kNone, kNone}, linked),
            c.result)
            << int(c.byte);
        // This holds for the refused bytes as well: slots are assigned before the layout is
        // translated.
        ASSERT_EQ(image->deviceKey(1).transmitSlots, (std::array<std::uint32_t, 4>{4, kNone, kNone, 5}));
        if (c.result == kSuccess)
            EXPECT_EQ(image->keyBuffer(1).data[kLayoutHeaderSize], c.translated) << int(c.byte);
    }
}

class SharedLayoutTest : public KeyLayoutsTest {
  protected:
    // Byte p * 29 + e of the merged layout, from (device key, key) of the merge table.
    static Bytes merged(const std::array<Bytes, 2>& layouts,
                        const std::array<std::array<std::uint32_t, 4>, 2>& slots) {
        // Both numbers count from 1. The first entry, {1, 11}, takes key index 10 of the first
        // device key's layout.
        static constexpr std::uint8_t table[kMerged][2] = {
            {1, 11}, {2, 11}, {2, 25}, {2, 19}, {2, 13}, {2, 2},  {2, 3},  {2, 4},  {2, 5},  {2, 6},
            {2, 7},  {2, 8},  {2, 9},  {2, 10}, {2, 1},  {2, 24}, {2, 26}, {2, 16}, {2, 22}, {2, 18},
            {2, 20}, {1, 15}, {2, 17}, {1, 21}, {2, 23}, {2, 28}, {1, 12}, {1, 2},  {1, 14}};
        Bytes out(4 * kMerged);
        for (std::size_t e = 0; e < kMerged; ++e) {
            const std::size_t d = table[e][0] - 1u;
            const std::size_t k = table[e][1] - 1u;
            for (std::size_t p = 0; p < 4; ++p) {
                // The planes start at offset 16 and are kMerged bytes apart, so this works only
                // for 29-key layouts: plane 1 of key index 10 is byte 16 + 29 + 10 = 55.
                std::uint8_t byte = layouts[d][16 + p * kMerged + k];
                if (p == 0)
                    byte = static_cast<std::uint8_t>((byte & 0xF0) + slots[d][byte & 0x0F]);
                out[p * kMerged + e] = byte;
            }
        }
        return out;
    }

    // Relies on the merged layout being the last section added to the link.
    Bytes placedLayout() {
        const Section* section = image->linker().sectionAt(image->linker().sectionCount() - 1);
        const auto bytes = image->bytesAt(section->start);
        return Bytes(bytes.begin(), bytes.begin() + section->length);
    }
};

TEST_F(SharedLayoutTest, MergesTheFirstTwoKeysIntoOneLayout) {
    addRemote(kRemote, 2, kCommon).sharedLayout = 1;
    addModel(1001, 1);
    addModel(1002, 2);
    addCode(1, {30, 0, 0, 0}, 500);
    addCode(2, {31, 0, 0, 0}, 501);
    addFirst(30, transmitModule("A", {0}));
    addFirst(31, transmitModule("B", {0}));
    const Bytes first = taggedLayout(0x10);
    const Bytes second = taggedLayout(0x80);
    addSecond(500, first);
    addSecond(501, second);
    open();
    ASSERT_EQ(
        image->buildLinkedImage(kRemote, {1001, 1002, kNone, kNone, kNone, kNone, kNone, kNone}, linked),
        kSuccess);
    // Module 30 is in slot 0 and module 31 in slot 1, so plane 0 bytes from the second key gain 1:
    // merged entry 7 is key 4 of that layout, and its 0x30 becomes 0x31.
    const Bytes expected = merged({first, second}, {{{0, 0, 0, 0}, {1, 0, 0, 0}}});
    Bytes code(compressedLayoutCapacity(expected.size()));
    // The buffer starts at the worst-case capacity and is cut to the length compressLayout
    // returns, so the comparison covers length and content.
    code.resize(compressLayout(expected, code));
    EXPECT_EQ(placedLayout(), code);
    const auto last = static_cast<std::int64_t>(image->linker().sectionCount() - 1);
    // All eight symbols name the one merged section, also those beyond the two keys of the remote.
    for (unsigned key = 1; key <= 8; ++key)
        EXPECT_EQ(layoutSection(key), last) << key;
}

TEST_F(SharedLayoutTest, OneKeyRemoteMergesItsLayoutIntoBothHalves) {
    addRemote(kRemote, 1, kCommon).sharedLayout = 1;
    addModel(1001, 1);
    addCode(1, {30, 0, 0, 0}, 500);
    addFirst(30, transmitModule("A", {0}));
    const Bytes layout = taggedLayout(0x10);
    addSecond(500, layout);
    open();
    ASSERT_EQ(
        image->buildLinkedImage(kRemote, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, linked),
        kSuccess);
    // The only layout stands in for the missing second key, with the same slot 0 on both sides.
    const Bytes expected = merged({layout, layout}, {{{0, 0, 0, 0}, {0, 0, 0, 0}}});
    Bytes code(compressedLayoutCapacity(expected.size()));
    code.resize(compressLayout(expected, code));
    EXPECT_EQ(placedLayout(), code);
}

TEST_F(SharedLayoutTest, RefusedWithoutAnyLayoutOrWithTooFewKeys) {
    addRemote(kRemote, 2, kCommon).sharedLayout = 1;
    addModel(1001, 1);
    addCode(1, {30, 0, 0, 0}, 500);
    addFirst(30, transmitModule("A", {0}));
    // The merge table reads up to key 28, so a layout of 27 keys is one short.
    addSecond(500, taggedLayout(0x10, 0, 27));
    open();
    EXPECT_EQ(
        image->buildLinkedImage(kRemote, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, linked),
        kLinkerNoSharedLayout);
    EXPECT_EQ(
        image->buildLinkedImage(kRemote, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, linked),
        kLinkerSharedLayoutTooShort);
}

}  // namespace
}  // namespace quorvel::testing
