/*
 * Builds linked images for a remote from a small catalogue held in memory and checks the slots,
 * section addresses, symbols, layouts, length word and checksum that come out. A test fills the
 * catalogue, calls open(), then passes eight model ids to the build, which leaves the address
 * range in `linked` and the rest readable through `image`. Tests that change the catalogue later
 * call open() again before the next build. Failing builds are checked by their error code and, for
 * unsupported keys, by the message text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/utf.h"
#include "linker/image_sums.h"
#include "linker/layout_compression.h"
#include "linker/linker_errors.h"
#include "linker/tests/catalogue_fixture.h"

namespace quorvel::testing {
namespace {

constexpr std::uint32_t kRemote = 0x100;
constexpr std::uint32_t kCommon = 10;
// Marks a key without a model and, in a key's slot list, a transmit position without a module.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

class StringSink : public LinkTraceSink {
  public:
    void write(std::string_view text) override { text_.append(text); }
    std::string text_;
};

// Only plane 0 carries transmit references. The other planes hold fixed bytes, which the build
// leaves as they are, so their place in the result is easy to see.
Bytes plainLayout(Bytes plane0) {
    const std::size_t n = plane0.size();
    return layoutBytes(0, {plane0, Bytes(n, 0x11), Bytes(n, 0x22), Bytes(n, 0x33)});
}

class LinkedImageTest : public CatalogueFixture {
  protected:
    // Model 1000 + c uses code c; code c sends through transmit module 20 + c and has layout 500 + c.
    void addSimpleCode(std::uint32_t c) {
        addModel(1000 + c, c);
        addCode(c, {20 + c, 0, 0, 0}, 500 + c);
        addFirst(20 + c, transmitModule("Send" + std::to_string(c), {0xA0, static_cast<std::uint8_t>(c)}));
        addSecond(500 + c, plainLayout({0x00, 0x9F}));
    }

    // Searches the linker's table by exact name. A missing name records a failure and returns an
    // empty record, so the caller's further checks can still run.
    const SymbolRecord& symbolNamed(const std::string& name) {
        const Linker& linker = image->linker();
        for (std::size_t i = 0; i < linker.symbolCount(); ++i) {
            if (linker.symbolAt(static_cast<std::int64_t>(i))->nameView() == name) {
                return *linker.symbolAt(static_cast<std::int64_t>(i));
            }
        }
        ADD_FAILURE() << "no symbol " << name;
        static SymbolRecord none;
        return none;
    }

    // Words lie in the image low byte first: 0x1C followed by 0x01 reads as 0x011C.
    std::uint16_t wordAt(std::uint32_t address) {
        return static_cast<std::uint16_t>(image->bytesAt(address)[0] | (image->bytesAt(address)[1] << 8));
    }

    // Writes to the one `linked` member, so a test must read the result before it builds again.
    ErrorCode build(ModelIds models) { return image->buildLinkedImage(kRemote, models, linked); }

    LinkedImage linked;
};

TEST_F(LinkedImageTest, AssemblesModulesGeneratedSymbolsAndLayoutsInOrder) {
    addRemote(kRemote, 4, kCommon);
    // The references start at offset 2, clear of the two bytes that the length word overwrites.
    addFirst(kCommon, commonModule(0x1000, Bytes(8, 0), {{2, "Tx01"}, {4, "Layout02"}, {6, "MASK_MEMO"}}));
    addModel(1001, 1);
    addModel(1002, 2);
    addCode(1, {21, 0, 22, 0}, 500);
    addCode(2, {22, 23, 0, 0}, 501);
    addFirst(21, transmitModule("SendA", {0xA1, 0xA1, 0xA1}));
    addFirst(22, transmitModule("SendB", {0xB2}));
    addFirst(23, transmitModule("SendC", {0xC3, 0xC3}));
    addSecond(500, plainLayout({0x00, 0x12, 0x9F, 0xDF}));
    addSecond(501, plainLayout({0x01, 0x20}));
    open();
    StringSink sink;
    image->setTraceSink(&sink);

    ASSERT_EQ(build({1001, 1002, kNone, kNone, kNone, kNone, kNone, kNone}), kSuccess);

    // Transmit modules take slots in the order the keys first need them.
    EXPECT_EQ(image->transmitModule(0), 21u);
    EXPECT_EQ(image->transmitModule(1), 22u);
    EXPECT_EQ(image->transmitModule(2), 23u);
    EXPECT_EQ(image->transmitModule(3), 0u);
    // A module id of 0 leaves kNone at its position. Module 22, third in code 1 and first in code
    // 2, has slot 1 in both keys.
    EXPECT_EQ(image->deviceKey(0).transmitSlots, (std::array<std::uint32_t, 4>{0, kNone, 1, kNone}));
    EXPECT_EQ(image->deviceKey(1).transmitSlots, (std::array<std::uint32_t, 4>{1, 2, kNone, kNone}));
    // Empty keys repeat the key before them.
    EXPECT_EQ(image->deviceKey(3).modelId, 1002u);
    EXPECT_EQ(image->deviceKey(3).layoutModuleId, 501u);
    // keyModelId keeps what the caller asked for, whereas deviceKey holds the filled-in copy.
    EXPECT_EQ(image->keyModelId(3), kNone);
    // One bit for each key that was given a model: keys 0 and 1 make 0x3.
    EXPECT_EQ(image->maskMemo(), 0x3u);

    const Linker& linker = image->linker();
    // common, macro, then placeholder + module for each transmit slot, then one section per layout.
    const std::uint16_t starts[] = {0x1000, 0x1008, 0x100A, 0x100A, 0x100D, 0x100D, 0x100E, 0x100E, 0x1010};
    ASSERT_EQ(linker.sectionCount(), 10u);
    for (std::size_t i = 0; i < std::size(starts); ++i)
        EXPECT_EQ(linker.sectionAt(i)->start, starts[i]) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(image->bytesAt(0x1008).begin(), image->bytesAt(0x1008).begin() + 2),
              (Bytes{0xFE, 0xFF}));

    // Model ids are split into a high and a low word, so 1001 gives 0 and 1001. An empty key shows
    // the 0xFFFF of kNone, not the model it borrowed.
    EXPECT_EQ(symbolNamed("Model1H").value, 0);
    EXPECT_EQ(symbolNamed("Model1L").value, 1001);
    EXPECT_EQ(symbolNamed("Model2L").value, 1002);
    EXPECT_EQ(symbolNamed("Model3H").value, 0xFFFF);
    EXPECT_EQ(symbolNamed("Model8L").attributes, kAttrAbs | kAttrCos);
    EXPECT_EQ(symbolNamed("Macro05").section, 1);
    // Linking has turned the offsets into addresses: Tx02 is where the section of SendB starts.
    EXPECT_EQ(symbolNamed("Tx01").value, 0x100A);
    EXPECT_EQ(symbolNamed("Tx02").value, 0x100D);
    EXPECT_EQ(symbolNamed("Tx03").value, 0x100E);
    // Free slots name the first transmit module.
    EXPECT_EQ(symbolNamed("Tx16").value, 0x100A);
    EXPECT_EQ(symbolNamed("Tx16").attributes & kAttrPub, kAttrPub);
    EXPECT_EQ(symbolNamed("Layout01").section, 8);
    // Key 2 placed layout 501 in section 9, and the empty keys 3 and 4 share it instead of adding
    // copies.
    for (const char* name : {"Layout02", "Layout03", "Layout04"})
        EXPECT_EQ(symbolNamed(name).section, 9) << name;
    // Keys beyond the remote's follow the first layout placed.
    EXPECT_EQ(symbolNamed("Layout08").section, 8);
    EXPECT_EQ(symbolNamed("MASK_MEMO").value, 3);
    EXPECT_EQ(symbolNamed("MASK_SHIFT").value, 0);

    // Plane 0 names transmit modules 0 to 3 of the code; the image holds their slots.
    const Bytes layout500{0x00, 0x11, 0x9F, 0xDF, 0x11, 0x11, 0x11, 0x11,
                          0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33};
    Bytes expected(compressedLayoutCapacity(layout500.size()));
    // Compressing with the same function makes this a check of slots, plane order and placement,
    // not of the encoding.
    expected.resize(compressLayout(layout500, expected));
    EXPECT_EQ(linker.sectionAt(8)->length, expected.size());
    EXPECT_EQ(Bytes(image->bytesAt(0x1010).begin(), image->bytesAt(0x1010).begin() + expected.size()),
              expected);
    // The key buffer keeps the rewritten layout uncompressed behind its header. For code 2, 0x01
    // names module 1, in slot 2, and becomes 0x02; 0x20 names module 0, in slot 1, and becomes
    // 0x21.
    EXPECT_EQ(image->keyBuffer(1).data[kLayoutHeaderSize], 0x02);
    EXPECT_EQ(image->keyBuffer(1).data[kLayoutHeaderSize + 1], 0x21);

    // The common module's references are patched; the length word replaced its first two bytes.
    EXPECT_EQ(wordAt(0x1002), 0x100A);
    EXPECT_EQ(wordAt(0x1004), linker.sectionAt(9)->start);
    EXPECT_EQ(wordAt(0x1006), 3);
    EXPECT_EQ(linked.imageFirst, 0x1000u);
    const std::int32_t end = linker.imageEnd();
    // `end` is the last checksum byte, so the formula halves the number of bytes before the
    // checksum and adds one word for the checksum itself.
    EXPECT_EQ(wordAt(0x1000), (end - 2 - 0x1000 + 1) / 2 + 1);
    // The checksum brings the sum over the whole image, itself included, to 0.
    EXPECT_EQ(image->g1BlockSum(0x1000, static_cast<std::uint32_t>(end)), 0);
    // The reported range ends just before a 32-byte boundary: the low five bits are cleared and
    // 0x1F is added.
    EXPECT_EQ(linked.imageLast, (static_cast<std::uint32_t>(end) & 0xFFE0) + 0x1F);

    // find() gives the position of the line's first occurrence, so a smaller value means an
    // earlier load.
    const auto at = [&](const char* line) { return sink.text_.find(line); };
    EXPECT_LT(at("Load Tx 10\n"), at("Load Tx 21\n"));
    EXPECT_LT(at("Load Tx 21\n"), at("Load Tx 22\n"));
    EXPECT_LT(at("Load Tx 23\n"), at("Load Layout 0, 500\n"));
    EXPECT_LT(at("Load Layout 0, 500\n"), at("Load Layout 1, 501\n"));
    EXPECT_LT(at("Load Layout 1, 501\n"), at("---- Section ----\n"));
}

TEST_F(LinkedImageTest, FinishesWithLengthWordAndChecksum) {
    // Common code of 0x233 bytes and the two macro bytes end the image at 0x1234.
    addRemote(kRemote, 2, kCommon);
    // 0x233 + 2 bytes fill 0x1000 to 0x1234. One more byte brings the length to an even 0x236,
    // then the checksum takes 0x1236 and 0x1237.
    addFirst(kCommon, commonModule(0x1000, Bytes(0x233, 0x5A), {}));
    open();
    ASSERT_EQ(build({kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}), kSuccess);
    EXPECT_EQ(linked.imageFirst, 0x1000u);
    EXPECT_EQ(linked.imageLast, 0x123Fu);
    EXPECT_EQ(image->linker().imageEnd(), 0x1237);
    // 0x236 bytes are 0x11B words, and the checksum word makes 0x11C.
    EXPECT_EQ(wordAt(0x1000), 0x011C);
    EXPECT_EQ(image->g1BlockSum(0x1000, 0x1237), 0);
    const std::uint16_t sum = image->g1BlockSum(0x1000, 0x1235);
    // The checksum is the block sum of what precedes it, rotated left by one bit and negated in 16
    // bits: a sum of 0x8001 would rotate to 0x0003 and give 0xFFFD.
    EXPECT_EQ(wordAt(0x1236), static_cast<std::uint16_t>(-(((sum << 1) | (sum >> 15)) & 0xFFFF)));
    // The bytes between the checksum and imageLast still have the fill value.
    for (std::uint32_t a = 0x1238; a <= 0x123F; ++a)
        EXPECT_EQ(image->bytesAt(a)[0], 0xFF);
}

TEST_F(LinkedImageTest, AddressLimitIsCheckedOnTheFinishedImage) {
    struct Case {
        std::size_t codeLength;
        ErrorCode result;
    };
    // Image end = 0x1C00 + code + 2 - 1, against the limit 0x2000.
    for (const Case c : {Case{0x3FF, kSuccess}, Case{0x400, kLinkerAddressLimitExceeded}}) {
        // Assigning {} drops the brands too, so one is put back before the remote and its module
        // are added.
        catalogue = {};
        catalogue.brands.push_back({1, std::nullopt, u"BRAND"});
        addRemote(kRemote, 2, kCommon);
        ObjectModule common;
        common.symbols = {symbol(kAttrAbs | kAttrPub, kNoSection, 0x2000, "LAST_ADD_COMMON")};
        common.section = ObjectSection{kAttrAbs, 0x1C00, Bytes(c.codeLength, 0), {}};
        addFirst(kCommon, objectBytes(common));
        open();
        EXPECT_EQ(build({kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}), c.result);
        EXPECT_EQ(image->linker().addressLimit(), 0x2000);
        // The start address and the checksum are right in both cases, so a build refused by the
        // limit still leaves a finished image behind.
        EXPECT_EQ(linked.imageFirst, 0x1C00u);
        EXPECT_EQ(image->g1BlockSum(0x1C00, static_cast<std::uint32_t>(image->linker().imageEnd())), 0);
    }
}

TEST_F(LinkedImageTest, EmptyKeysTakeTheModelOfAnAssignedKey) {
    addRemote(kRemote, 4, kCommon);
    addFirst(kCommon, commonModule(0x1000, Bytes(4, 0), {}));
    addSimpleCode(3);
    open();
    // Only the third key has a model; the two keys before it and the one after it must take 1003
    // as well.
    ASSERT_EQ(build({kNone, kNone, 1003, kNone, kNone, kNone, kNone, kNone}), kSuccess);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(image->deviceKey(i).modelId, 1003u) << i;
    // Bit 2 alone: borrowed models do not count.
    EXPECT_EQ(image->maskMemo(), 0x4u);
    EXPECT_EQ(symbolNamed("Model1H").value, 0xFFFF);
    EXPECT_EQ(symbolNamed("Model1L").value, 0xFFFF);
    EXPECT_EQ(symbolNamed("Model3L").value, 1003);
    // One code on every key: one transmit module, one layout.
    EXPECT_EQ(image->transmitModule(1), 0u);
    // Common module, macro, placeholder, transmit module and layout take one section each,
    // although four keys use them.
    EXPECT_EQ(image->linker().sectionCount(), 5u);
}

TEST_F(LinkedImageTest, SharedTransmitModulesRegisterOnceAndZeroIdsNever) {
    addRemote(kRemote, 3, kCommon);
    addFirst(kCommon, commonModule(0x1000, Bytes(4, 0), {}));
    addModel(1001, 1);
    addModel(1002, 2);
    addModel(1003, 3);
    addCode(1, {30, 31, 0, 0}, 500);
    // Code 2 names the same modules in the other order, so its key must refer back to slots 1 and
    // 0 rather than take new ones.
    addCode(2, {31, 0, 30, 0}, 500);
    addCode(3, {0, 0, 0, 0}, 500);
    addFirst(30, transmitModule("A", {1}));
    addFirst(31, transmitModule("B", {2}));
    addSecond(500, plainLayout({0x00}));
    open();
    ASSERT_EQ(build({1001, 1002, 1003, kNone, kNone, kNone, kNone, kNone}), kSuccess);
    EXPECT_EQ(image->transmitModule(0), 30u);
    EXPECT_EQ(image->transmitModule(1), 31u);
    EXPECT_EQ(image->transmitModule(2), 0u);
    EXPECT_EQ(image->deviceKey(1).transmitSlots, (std::array<std::uint32_t, 4>{1, kNone, 0, kNone}));
    EXPECT_EQ(image->deviceKey(2).transmitSlots, (std::array<std::uint32_t, 4>{kNone, kNone, kNone, kNone}));
}

TEST_F(LinkedImageTest, MoreThanSixteenTransmitModulesFailTheBuild) {
    addRemote(kRemote, 5, kCommon);
    addFirst(kCommon, commonModule(0x1000, Bytes(4, 0), {}));
    for (std::uint32_t c = 1; c <= 5; ++c) {
        addModel(1000 + c, c);
        std::array<std::uint32_t, 4> transmit;
        for (std::uint32_t j = 0; j < 4; ++j) {
            // Ids run from 44 to 63 without repeats, so four codes fill the 16 slots exactly and
            // the fifth needs a seventeenth.
            transmit[j] = 40 + 4 * c + j;
            addFirst(transmit[j], transmitModule("T" + std::to_string(transmit[j]), {0}));
        }
        addCode(c, transmit, 500);
    }
    addSecond(500, plainLayout({0x00}));
    open();
    EXPECT_EQ(build({1001, 1002, 1003, 1004, kNone, kNone, kNone, kNone}), kSuccess);
    EXPECT_EQ(build({1001, 1002, 1003, 1004, 1005, kNone, kNone, kNone}), kLinkerTransmitTableFull);
    // The module that found no free slot leaves its position at kNone.
    EXPECT_EQ(image->deviceKey(4).transmitSlots[0], kNone);
}

TEST_F(LinkedImageTest, UnsupportedKeysComposeOneMessage) {
    addRemote(kRemote, 8, kCommon);
    addFirst(kCommon, commonModule(0x1000, Bytes(4, 0), {}));
    addSimpleCode(1);
    addModel(1002, 2);
    addCode(2, {22, 0, 0, 0}, 502, kFamily + 1);  // only for another family
    addModel(1003, 3);
    addCode(3, {23, 0, 0, 0}, 503);  // layout base missing
    addModel(1004, 4);
    addCode(4, {24, 99, 0, 0}, 501);  // second transmit module missing
    open();
    struct Case {
        ModelIds models;
        const char* message;
    };
    // Keys are numbered from 1 in the text, so models at indexes 1 and 4 give #2 and #5. A single
    // bad key takes the singular wording. 7777 is an id without a model in the catalogue.
    const Case cases[] = {
        {{1001, 1002, kNone, kNone, 1003, kNone, kNone, kNone},
         "The codes #2, #5 are not supported on the remote control."},
        {{1001, kNone, kNone, kNone, kNone, kNone, kNone, 1004},
         "The code #8 is not supported on the remote control."},
        {{7777, 1001, kNone, kNone, kNone, kNone, kNone, kNone},
         "The code #1 is not supported on the remote control."},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(build(c.models), kPreparedMessage);
        // The message is stored under the id that build() returned, and the next case puts its own
        // text there, so it is read straight away.
        EXPECT_EQ(toUtf8(texts.text(static_cast<std::int32_t>(kPreparedMessage))), c.message);
    }
}

TEST_F(LinkedImageTest, MoreModelsThanKeysIsTooMuchMemo) {
    addRemote(kRemote, 2, kCommon);
    addSimpleCode(1);
    open();
    // Three models meet two keys. The catalogue has no common module, so this check must come
    // before the build fails for want of one.
    EXPECT_EQ(build({1001, 1001, kNone, kNone, 1001, kNone, kNone, kNone}), kCategoryTooMuchMemo);
    EXPECT_EQ(toUtf8(texts.text(static_cast<std::int32_t>(kCategoryTooMuchMemo))), "Too much memo.");
}

TEST_F(LinkedImageTest, BuildErrors) {
    // Each case departs from one good set in a single part, so the error code can be traced to
    // that part.
    struct Case {
        const char* label;
        Bytes common;
        Bytes transmit;
        Bytes layout;
        std::uint32_t remote;
        ErrorCode result;
    };
    const Bytes goodCommon = commonModule(0x1000, Bytes(4, 0), {});
    const Bytes goodTransmit = transmitModule("Send", {1});
    const Bytes goodLayout = plainLayout({0x00});
    ObjectModule twoSymbols;
    twoSymbols.symbols = {symbol(kAttrRel | kAttrPub, 0, 0, "One"), symbol(kAttrRel | kAttrPub, 0, 1, "Two")};
    twoSymbols.section = ObjectSection{kAttrRel, 0, {1, 2}, {}};
    ObjectModule noSymbols;
    // Serves two cases: as a common module it fails for being relocatable, as a transmit module
    // for having no entry symbol.
    noSymbols.section = ObjectSection{kAttrRel, 0, {1, 2}, {}};
    Bytes badTag = goodCommon;
    badTag[0] = 'X';
    Bytes badLayoutTag = goodLayout;
    badLayoutTag[1] = 'X';
    std::array<Bytes, 4> widePlanes;
    widePlanes.fill(Bytes(255, 0));
    Bytes tooManyKeys = layoutBytes(0, widePlanes);
    // Bytes 8 and 9 hold the number of keys, low byte first, so this turns 255 into 256.
    tooManyKeys[8] = 0;
    tooManyKeys[9] = 1;  // 256 keys
    const Bytes truncatedLayout(goodLayout.begin(), goodLayout.end() - 1);
    // In the reference case 0x05 names module 5, but a code has modules 0 to 3. In the last case
    // 12 common bytes, 2 macro bytes and 1 transmit byte leave only 0x7FFF free, and the layout
    // needs more than one byte.
    const Case cases[] = {
        {"unknown remote", goodCommon, goodTransmit, goodLayout, 0x999, 0xFFFFFFFF},
        {"common module tag", badTag, goodTransmit, goodLayout, kRemote, kLinkerBadObjectModule},
        {"relative common module", objectBytes(noSymbols), goodTransmit, goodLayout, kRemote,
         kLinkerFirstSectionNotAbsolute},
        {"two entry symbols", goodCommon, objectBytes(twoSymbols), goodLayout, kRemote,
         kLinkerTransmitSymbolCount},
        {"no entry symbol", goodCommon, objectBytes(noSymbols), goodLayout, kRemote,
         kLinkerTransmitSymbolCount},
        {"layout tag", goodCommon, goodTransmit, badLayoutTag, kRemote, kLinkerBadLayoutModule},
        {"layout keys", goodCommon, goodTransmit, tooManyKeys, kRemote, kLinkerLayoutTooManyKeys},
        {"layout truncated", goodCommon, goodTransmit, truncatedLayout, kRemote,
         kLinkerTruncatedLayoutModule},
        {"layout reference", goodCommon, goodTransmit, plainLayout({0x00, 0x05}), kRemote,
         layoutReferenceError(0, 0x05)},
        {"image past the end", commonModule(0x7FF0, Bytes(12, 0), {}), goodTransmit, goodLayout, kRemote,
         kLinkerSectionOutsideImage},
    };
    for (const Case& c : cases) {
        // The lists that the cases fill are emptied first, so that no module of the case before is
        // found by mistake.
        catalogue.remotes.clear();
        catalogue.firstModules.clear();
        catalogue.secondModules.clear();
        catalogue.models.clear();
        catalogue.codes.clear();
        addRemote(kRemote, 2, kCommon);
        addFirst(kCommon, c.common);
        addModel(1001, 1);
        addCode(1, {21, 0, 0, 0}, 500);
        addFirst(21, c.transmit);
        addSecond(500, c.layout);
        open();
        EXPECT_EQ(image->buildLinkedImage(c.remote, {1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
                                          linked),
                  c.result)
            << c.label;
    }
}

TEST_F(LinkedImageTest, MissingModulesFromTheStores) {
    // The common module is missing; then a layout that exists only without the remote's offset.
    addRemote(kRemote, 1, kCommon, 100);
    addModel(1001, 1);
    addCode(1, {21, 0, 0, 0}, 500);
    addFirst(21, transmitModule("Send", {1}));
    addSecond(500, plainLayout({0x00}));
    open();
    const ModelIds models{1001, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    // The layout this remote needs is missing as well, yet the common module's error is the one
    // reported.
    EXPECT_EQ(image->buildLinkedImage(kRemote, models, linked), kLinkerMissingCommonModule);
    addFirst(kCommon, commonModule(0x1000, Bytes(4, 0), {}));
    open();
    EXPECT_EQ(image->buildLinkedImage(kRemote, models, linked), 0xFFFFFFFFu);
    // Layout ids get the remote's offset: 500 + 100 = 600. The key keeps that id even though the
    // lookup failed.
    EXPECT_EQ(image->deviceKey(0).layoutModuleId, 600u);
}

}  // namespace
}  // namespace quorvel::testing
