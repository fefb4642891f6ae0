/*
 * Drives the linker in the order it works: start a section, add code, symbols and relocations, or
 * hand over a whole encoded module, then call link(), which turns symbol offsets into addresses
 * and patches the image. The first section must be absolute and sets the base address; later ones
 * are packed behind it. The tests read back the tables, the image and the trace text and pin the
 * limits and error codes. The fixture gives each test a new linker, and loops whose cases must not
 * affect each other call reset().
 */
#include "linker/linker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linker/linker_errors.h"
#include "linker/module_encoding.h"

namespace quorvel {
namespace {

SymbolRecord symbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value, const char* name,
                    std::uint16_t number = kNoNumber) {
    SymbolRecord record;
    record.attributes = attributes;
    record.section = section;
    record.value = value;
    record.number = number;
    record.setName(name);
    return record;
}

// Uses EXPECT because a failing ASSERT returns without a value and so cannot stand in a function
// that returns bytes.
std::vector<std::uint8_t> encode(const ObjectModule& module) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(encodeObjectModule(module, bytes), kSuccess);
    return bytes;
}

class StringSink : public LinkTraceSink {
  public:
    void write(std::string_view text) override { text_.append(text); }
    std::string text_;
};

class LinkerTest : public ::testing::Test {
  protected:
    // Section 0 absolute at `start`, holding `code`.
    void absoluteSection(std::uint16_t start, std::vector<std::uint8_t> code) {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(linker->startSection(kAttrAbs, start), kSuccess);
        ASSERT_EQ(linker->addCode(code), kSuccess);
    }

    std::unique_ptr<Linker> linker = std::make_unique<Linker>();
};

TEST_F(LinkerTest, ResetFillsImageAndEmptiesTables) {
    absoluteSection(0x100, {1, 2, 3});
    ASSERT_EQ(linker->defineSymbol(kAttrPub, 0, 0, kNoNumber, "A"), kSuccess);
    linker->reset();
    EXPECT_EQ(linker->sectionCount(), 0u);
    EXPECT_EQ(linker->symbolCount(), 0u);
    EXPECT_EQ(linker->codeTotal(), 0u);
    // -1 means that no limit has been set.
    EXPECT_EQ(linker->addressLimit(), -1);
    for (const std::uint8_t byte : linker->image())
        ASSERT_EQ(byte, 0xFF);
}

TEST_F(LinkerTest, SectionRules) {
    EXPECT_EQ(linker->addCode(std::vector<std::uint8_t>{1}), kLinkerNoSection);
    EXPECT_EQ(linker->addRelocation({}), kLinkerNoSection);
    // The first section sets the address from which the others are packed, so it cannot be
    // relocatable, and a later one cannot be absolute.
    EXPECT_EQ(linker->startSection(kAttrRel, 0), kLinkerFirstSectionNotAbsolute);
    absoluteSection(0x1000, {1, 2, 3});
    EXPECT_EQ(linker->imageStart(), 0x1000);
    EXPECT_EQ(linker->startSection(kAttrAbs, 0x2000), kLinkerLateAbsoluteSection);
    ASSERT_EQ(linker->startSection(kAttrRel | kAttrRom, 0xFFFF), kSuccess);
    ASSERT_EQ(linker->addCode(std::vector<std::uint8_t>{4, 5}), kSuccess);
    ASSERT_EQ(linker->startSection(kAttrRel, 0), kSuccess);
    // Sections are packed one after another, whatever address a relocatable section names.
    EXPECT_EQ(linker->sectionAt(1)->start, 0x1003);
    EXPECT_EQ(linker->sectionAt(2)->start, 0x1005);
    // Counts the code of the sections before this one: 3 + 2 bytes.
    EXPECT_EQ(linker->sectionAt(2)->codeTotalAtStart, 5);
    // The end is the last byte in use, not the one after it: 0x1000 + 5 - 1.
    EXPECT_EQ(linker->imageEnd(), 0x1004);
    EXPECT_EQ(linker->currentSection(), 2u);
    EXPECT_EQ(linker->sectionAt(3), nullptr);
    EXPECT_EQ(linker->sectionAt(-1), nullptr);
    // The sixth byte lies beyond the last section and still has the fill value.
    const std::vector<std::uint8_t> expected{1, 2, 3, 4, 5, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(linker->image().begin() + 0x1000, linker->image().begin() + 0x1006),
              expected);

    // Empty sections take table entries too, so the limit can be reached without adding code.
    while (linker->sectionCount() < Linker::kMaxSections)
        ASSERT_EQ(linker->startSection(kAttrRel, 0), kSuccess);
    EXPECT_EQ(linker->startSection(kAttrRel, 0), kLinkerTooManySections);
    // A failed start leaves the last started section current.
    EXPECT_EQ(linker->currentSection(), Linker::kMaxSections - 1);
}

TEST_F(LinkerTest, CodeTotalIsBounded) {
    absoluteSection(0, std::vector<std::uint8_t>(0x7000, 0));
    // 0x7000 + 0xFFE = 0x7FFE is the largest total accepted. The next byte would go to address
    // 0x7FFE, still inside the image, so it is the total that refuses it.
    EXPECT_EQ(linker->addCode(std::vector<std::uint8_t>(0xFFE, 0)), kSuccess);
    EXPECT_EQ(linker->codeTotal(), 0x7FFEu);
    EXPECT_EQ(linker->addCode(std::vector<std::uint8_t>(1, 0)), kLinkerCodeTotalExceeded);
}

TEST_F(LinkerTest, CodePassingTheImageEndIsRefusedBeforeCopying) {
    absoluteSection(0x7FF0, std::vector<std::uint8_t>(0x10, 0xAA));
    // Starting a section at 0x8000, just past the image, succeeds. The range is checked when code
    // arrives, and a refusal leaves the length and the total unchanged.
    ASSERT_EQ(linker->startSection(kAttrRel, 0), kSuccess);
    EXPECT_EQ(linker->addCode(std::vector<std::uint8_t>{0x11}), kLinkerSectionOutsideImage);
    EXPECT_EQ(linker->sectionAt(1)->length, 0);
    EXPECT_EQ(linker->codeTotal(), 0x10u);

    linker->reset();
    ASSERT_EQ(linker->startSection(kAttrAbs, 0xFFF0), kSuccess);
    EXPECT_EQ(linker->addCode(std::vector<std::uint8_t>{0x11}), kLinkerSectionOutsideImage);
}

TEST_F(LinkerTest, SymbolNamesMatchWithoutCase) {
    std::uint32_t first = 99, second = 99;
    ASSERT_EQ(linker->defineSymbol(kAttrExt, 0xFFFF, 0, kNoNumber, "Tx01", &first), kSuccess);
    ASSERT_EQ(linker->defineSymbol(kAttrRom, 0xFFFF, 0, kNoNumber, "TX01", &second), kSuccess);
    EXPECT_EQ(first, second);
    EXPECT_EQ(linker->symbolCount(), 1u);
    // The second definition merges into the first entry, which then has the attributes of both.
    EXPECT_EQ(linker->symbolAt(0)->attributes, kAttrExt | kAttrRom);
}

TEST_F(LinkerTest, OnlyTheExactLimitNameSetsTheAddressLimit) {
    // Other names match without case, but this one must match exactly: the lower-case form becomes
    // an ordinary symbol and leaves the limit unset.
    ASSERT_EQ(linker->defineSymbol(kAttrAbs, 0xFFFF, 0x2000, kNoNumber, "last_add_common"), kSuccess);
    EXPECT_EQ(linker->addressLimit(), -1);
    EXPECT_EQ(linker->symbolCount(), 1u);
    ASSERT_EQ(linker->defineSymbol(kAttrAbs | kAttrPub, 0xFFFF, 0x2100, kNoNumber, "LAST_ADD_COMMON"),
              kSuccess);
    EXPECT_EQ(linker->addressLimit(), 0x2100);
    EXPECT_EQ(linker->symbolCount(), 1u);
}

TEST_F(LinkerTest, ReferenceBeforeDefinitionIsCompletedAndRelocated) {
    absoluteSection(0x1000, {0, 0});
    // The external reference enters the name without a section. The public definition below
    // completes the same entry, so the symbol keeps its index 0.
    ASSERT_EQ(linker->defineSymbol(kAttrExt, 0xFFFF, 0xFFFF, kNoNumber, "Entry"), kSuccess);
    ASSERT_EQ(linker->startSection(kAttrRel, 0xFFFF), kSuccess);
    ASSERT_EQ(linker->addCode(std::vector<std::uint8_t>{9, 9, 9}), kSuccess);
    ASSERT_EQ(linker->defineSymbol(kAttrPub | kAttrRom, 1, 2, kNoNumber, "ENTRY"), kSuccess);
    const SymbolRecord& entry = *linker->symbolAt(0);
    EXPECT_EQ(entry.attributes, kAttrExt | kAttrPub | kAttrRom);
    EXPECT_EQ(entry.section, 1);
    EXPECT_EQ(entry.value, 2);
    // The entry is public by now, so another public definition is refused, whatever value it
    // brings.
    EXPECT_EQ(linker->defineSymbol(kAttrPub, 1, 0, kNoNumber, "entry"), kLinkerDuplicatePublic);
    ASSERT_EQ(linker->link(), kSuccess);
    // Section 1 starts at 0x1002, behind two code bytes, and the symbol's offset 2 is added:
    // 0x1004.
    EXPECT_EQ(linker->symbolAt(0)->value, 0x1004);
}

TEST_F(LinkerTest, RelocationDecisionTable) {
    struct Case {
        std::uint16_t attributes;
        bool relocated;
    };
    // REL, EXT or LOC makes link() add the section start, 0x300 + 5 = 0x305. ABS overrides REL,
    // and PUB with ROM, or COS alone, leaves the value as it is.
    const Case cases[] = {
        {kAttrRel, true},
        {kAttrExt, true},
        {kAttrLoc, true},
        {kAttrAbs | kAttrRel, false},
        {kAttrPub | kAttrRom, false},
        {kAttrCos, false},
    };
    absoluteSection(0x300, {0});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Different names keep the cases in separate entries, in the order of the table, so that
        // index i finds case i again.
        ASSERT_EQ(linker->defineSymbol(cases[i].attributes, 0, 5, static_cast<std::uint16_t>(i),
                                       "S" + std::to_string(i)),
                  kSuccess);
    }
    ASSERT_EQ(linker->link(), kSuccess);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(linker->symbolAt(static_cast<std::int64_t>(i))->value, cases[i].relocated ? 0x305 : 5) << i;
    }
}

TEST_F(LinkerTest, LocalSymbolsAreKnownBySectionAndNumber) {
    std::uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(linker->addSymbol(symbol(kAttrLoc | kAttrRel, 1, 4, "same", 7), &a), kSuccess);
    ASSERT_EQ(linker->addSymbol(symbol(kAttrLoc | kAttrRel, 2, 4, "same", 7), &b), kSuccess);
    // Section 1 and number 7 match the first symbol, so that entry is updated although the name
    // differs. The same name and number in section 2 made a new entry.
    ASSERT_EQ(linker->addSymbol(symbol(kAttrLoc | kAttrPub, 1, 6, "other", 7), &c), kSuccess);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(linker->symbolAt(a)->value, 6);
    // A named symbol never matches a local one of the same name.
    std::uint32_t d = 0;
    ASSERT_EQ(linker->defineSymbol(kAttrExt, 0xFFFF, 0, kNoNumber, "same", &d), kSuccess);
    // Index 2 is a new entry after the two locals.
    EXPECT_EQ(d, 2u);
}

TEST_F(LinkerTest, SymbolTableHoldsNineHundredNinetyNine) {
    for (int i = 0; i < 999; ++i) {
        ASSERT_EQ(linker->defineSymbol(kAttrAbs, 0xFFFF, 0, kNoNumber, "S" + std::to_string(i)), kSuccess);
    }
    // A known name needs no new entry, so it is accepted even when the table is full.
    EXPECT_EQ(linker->defineSymbol(kAttrAbs, 0xFFFF, 0, kNoNumber, "S0"), kSuccess);
    EXPECT_EQ(linker->defineSymbol(kAttrAbs, 0xFFFF, 0, kNoNumber, "S999"), kLinkerTableFull);
    EXPECT_EQ(linker->symbolCount(), 999u);
}

TEST_F(LinkerTest, RelocationTableHoldsThirtyTwoThousandSevenHundredSixtySeven) {
    absoluteSection(0, {0});
    // One section may own the whole table, so its own count must be able to reach the same limit.
    for (std::size_t i = 0; i < Linker::kMaxRelocations; ++i)
        ASSERT_EQ(linker->addRelocation({}), kSuccess);
    EXPECT_EQ(linker->addRelocation({}), kLinkerTableFull);
    EXPECT_EQ(linker->sectionAt(0)->relocationCount, Linker::kMaxRelocations);
}

TEST_F(LinkerTest, NamesOfThirtyOneCharactersFit) {
    const std::string name31(31, 'N');
    // 34 characters are passed. The last three are cut without an error, which leaves byte 31 for
    // the terminator.
    ASSERT_EQ(linker->defineSymbol(kAttrAbs, 0xFFFF, 0, kNoNumber, name31 + "XYZ"), kSuccess);
    EXPECT_EQ(linker->symbolAt(0)->nameView(), name31);
    EXPECT_EQ(linker->symbolAt(0)->name[31], '\0');
}

// One relocation with the section's bytes before and after linking. `after` is compared when
// link() fails too, which pins what the image holds then.
struct PatchCase {
    const char* label;
    std::uint8_t type;
    std::uint16_t value;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    ErrorCode result;
};

class RelocationTypeTest : public ::testing::TestWithParam<PatchCase> {};

TEST_P(RelocationTypeTest, PatchesTheImage) {
    const PatchCase& c = GetParam();
    auto linker = std::make_unique<Linker>();
    ASSERT_EQ(linker->startSection(kAttrAbs, 0x2000), kSuccess);
    ASSERT_EQ(linker->addCode(c.before), kSuccess);
    ASSERT_EQ(linker->defineSymbol(kAttrAbs | kAttrPub, 0xFFFF, c.value, kNoNumber, "V"), kSuccess);
    // The fields are the address within the current section, the type, the target kind, the index
    // and a value added to the target. This one patches offset 0 with the plain value of symbol 0.
    ASSERT_EQ(linker->addRelocation({0, c.type, kTargetSym, 0, 0}), kSuccess);
    EXPECT_EQ(linker->link(), c.result);
    const auto image = linker->image();
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 0x2000, image.begin() + 0x2000 + c.after.size()),
              c.after);
}

// Word12 keeps the upper nibble of the first byte and writes 12 bits, high part first: 0x50 with
// 0x0ABC gives 0x5A 0xBC. Byte refuses 0x0100 and leaves 0x77 in place, whereas Low and High take
// their half of 0x1234 without an overflow error.
INSTANTIATE_TEST_SUITE_P(
    Types, RelocationTypeTest,
    ::testing::Values(
        PatchCase{"Byte", kRelocByte, 0x00AB, {0, 0}, {0xAB, 0}, kSuccess},
        PatchCase{"ByteOverflow", kRelocByte, 0x0100, {0x77, 0}, {0x77, 0}, kLinkerByteOverflow},
        PatchCase{"Low", kRelocLow, 0x1234, {0, 0}, {0x34, 0}, kSuccess},
        PatchCase{"High", kRelocHigh, 0x1234, {0, 0}, {0x12, 0}, kSuccess},
        PatchCase{"Word", kRelocWord, 0x1234, {0, 0}, {0x34, 0x12}, kSuccess},
        PatchCase{"WordReversed", kRelocWordReversed, 0x1234, {0, 0}, {0x12, 0x34}, kSuccess},
        PatchCase{"Word12", kRelocWord12, 0x0ABC, {0x50, 0x00}, {0x5A, 0xBC}, kSuccess},
        PatchCase{
            "SplitWord", kRelocSplitWord, 0x1234, {0, 0, 0, 0}, {0, 0x34, 0, 0x12}, kLinkerBadRelocationType},
        PatchCase{"TypeZero", 0, 0x1234, {0, 0}, {0, 0}, kLinkerBadRelocationType},
        PatchCase{"TypeEight", 8, 0x1234, {0, 0}, {0, 0}, kLinkerBadRelocationType}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LinkerTest, TargetKinds) {
    struct Case {
        std::uint8_t kind;
        std::uint16_t index;
        std::uint16_t expected;
        ErrorCode result;
    };
    // Section 0 at 0x1000 (4 bytes), section 1 at 0x1004; symbol 0 "V" = 0x0500 absolute.
    const Case cases[] = {
        {kTargetSec, 0, 0x1001, kSuccess},
        {kTargetSec, 1, 0x1005, kSuccess},
        {kTargetCur, 0, 0x1005, kSuccess},
        {kTargetSym, 0, 0x0501, kSuccess},
        {kTargetSec | kTargetCur | kTargetSym, 0, 0x1001, kSuccess},
        {kTargetCur | kTargetSym, 0, 0x1005, kSuccess},
        {kTargetSec, 2, 0, kLinkerMissingTargetSection},
        {kTargetSym, 1, 0, kLinkerSymbolWithoutSection},
        {0x01, 0, 0, kLinkerNoTargetKind},
    };
    for (const Case& c : cases) {
        linker->reset();
        absoluteSection(0x1000, {0, 0, 0, 0});
        ASSERT_EQ(linker->defineSymbol(kAttrAbs, 0xFFFF, 0x0500, kNoNumber, "V"), kSuccess);
        ASSERT_EQ(linker->startSection(kAttrRel, 0xFFFF), kSuccess);
        ASSERT_EQ(linker->addCode(std::vector<std::uint8_t>{0, 0}), kSuccess);
        ASSERT_EQ(linker->addRelocation({0, kRelocWord, c.kind, c.index, 1}), kSuccess);
        EXPECT_EQ(linker->link(), c.result) << int(c.kind) << " " << c.index;
        // link() replaces the offset 0 with the address in the image, also in the cases that fail.
        EXPECT_EQ(linker->relocationAt(0)->address, 0x1004);
        if (c.result == kSuccess) {
            EXPECT_EQ(linker->image()[0x1004] | (linker->image()[0x1005] << 8), c.expected);
        }
    }
}

TEST_F(LinkerTest, ExternalNeverDefinedFailsTheLink) {
    absoluteSection(0, {0});
    // No relocation uses this symbol. Being external, not absolute and without a section is enough
    // to fail the link.
    ASSERT_EQ(linker->defineSymbol(kAttrExt, 0xFFFF, 0, kNoNumber, "Missing"), kSuccess);
    EXPECT_EQ(linker->link(), kLinkerSymbolWithoutSection);
}

TEST_F(LinkerTest, RelocationsMustPatchInsideTheImage) {
    struct Case {
        std::uint16_t address;
        std::uint8_t type;
        ErrorCode result;
    };
    // The section covers 0x7FF0 to 0x7FFF. A word at offset 0x0F would need 0x8000, and one at
    // 0x0E just fits. A split word writes up to three bytes further on, so 0x0D reaches 0x8000 as
    // well.
    const Case cases[] = {
        {0x0F, kRelocLow, kSuccess},
        {0x10, kRelocLow, kLinkerRelocationOutsideImage},
        {0x0F, kRelocWord, kLinkerRelocationOutsideImage},
        {0x0E, kRelocWord, kSuccess},
        {0x0D, kRelocSplitWord, kLinkerRelocationOutsideImage},
    };
    for (const Case& c : cases) {
        linker->reset();
        absoluteSection(0x7FF0, std::vector<std::uint8_t>(0x10, 0));
        ASSERT_EQ(linker->addRelocation({c.address, c.type, kTargetCur, 0, 0}), kSuccess);
        EXPECT_EQ(linker->link(), c.result) << c.address << " " << int(c.type);
    }
}

TEST_F(LinkerTest, ModuleSectionsAreNumberedFromTheCurrentSection) {
    absoluteSection(0x1000, {0xAA, 0xBB});
    ASSERT_EQ(linker->startSection(kAttrRel, 0xFFFF), kSuccess);  // placeholder, section 1
    ObjectModule module;
    // A module's section numbers are added to the current section: 1 + 1 = 2, the section that the
    // module itself starts. The placeholder counts as the module's section 0.
    module.symbols = {symbol(kAttrRel | kAttrPub, 1, 1, "TxEntry"), symbol(kAttrExt, 0xFFFF, 0, "Shared")};
    module.section = ObjectSection{kAttrRel | kAttrRom, 0, {0x10, 0x20, 0x00, 0x00}, {}};
    // Own entry symbol and the external, both by SYM.
    module.section->relocations = {{2, kRelocWord, kTargetSym, 0, 0}, {0, kRelocByte, kTargetSym, 1, 0}};
    ASSERT_EQ(linker->addModule(encode(module)), kSuccess);
    // Comes after the module that refers to it. Names match without case, so this completes the
    // module's external.
    ASSERT_EQ(linker->defineSymbol(kAttrAbs | kAttrPub, 0xFFFF, 0x42, kNoNumber, "SHARED"), kSuccess);
    ASSERT_EQ(linker->sectionCount(), 3u);
    EXPECT_EQ(linker->sectionAt(2)->start, 0x1002);
    EXPECT_EQ(linker->symbolAt(0)->section, 2);
    EXPECT_EQ(linker->relocationAt(0)->index, 0);
    EXPECT_EQ(linker->relocationAt(1)->index, 1);
    ASSERT_EQ(linker->link(), kSuccess);
    EXPECT_EQ(linker->symbolAt(0)->value, 0x1003);
    const auto image = linker->image();
    // Shared, 0x42, lands at offset 0. The entry's address, 0x1002 + 1 = 0x1003, lands at offset
    // 2, low byte first. Offset 1 keeps its 0x20.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 0x1002, image.begin() + 0x1006),
              (std::vector<std::uint8_t>{0x42, 0x20, 0x03, 0x10}));
}

TEST_F(LinkerTest, ModuleWithOnlySymbolsStartsNoSection) {
    absoluteSection(0, {0});
    ObjectModule module;
    // The module brings no section, so only the symbol table may grow.
    module.symbols = {symbol(kAttrAbs | kAttrPub, 0xFFFF, 0x1234, "Const"), symbol(kAttrRel, 0, 0, "Here")};
    ASSERT_EQ(linker->addModule(encode(module)), kSuccess);
    EXPECT_EQ(linker->sectionCount(), 1u);
    EXPECT_EQ(linker->symbolCount(), 2u);
}

TEST_F(LinkerTest, LocalSymbolReferencedBySymFailsTheLink) {
    ObjectModule module;
    module.symbols = {symbol(kAttrLoc | kAttrRel, 0, 0, "", 1)};
    // SYM index 0 names the local symbol. addModule accepts the reference, and the error appears
    // only in link().
    module.section = ObjectSection{kAttrAbs, 0x100, {0, 0}, {{0, kRelocWord, kTargetSym, 0, 0}}};
    ASSERT_EQ(linker->addModule(encode(module)), kSuccess);
    EXPECT_EQ(linker->link(), kLinkerSymbolWithoutSection);
}

TEST_F(LinkerTest, MalformedModulesAreRefusedBeforeAnythingIsEntered) {
    ObjectModule good;
    good.symbols = {symbol(kAttrRel | kAttrPub, 0, 0, "Entry")};
    good.section = ObjectSection{kAttrAbs, 0x100, {1, 2, 3}, {{0, kRelocWord, kTargetSym, 0, 0}}};
    const std::vector<std::uint8_t> bytes = encode(good);

    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        ErrorCode result;
    };
    std::vector<Case> cases;
    // Changes a copy, so each case differs from the valid module in one byte. Byte 5 belongs to
    // the version, byte 8 to the symbol count and byte 12 to the section count.
    auto patched = [&](std::size_t at, std::uint8_t value) {
        auto copy = bytes;
        copy[at] = value;
        return copy;
    };
    cases.push_back({"tag", patched(0, 'X'), kLinkerBadObjectModule});
    cases.push_back({"version", patched(5, 2), kLinkerBadObjectModule});
    cases.push_back({"two sections", patched(12, 2), kLinkerMultipleSections});
    cases.push_back({"symbols past end", patched(8, 9), kLinkerTruncatedObjectModule});
    cases.push_back({"truncated", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1),
                     kLinkerTruncatedObjectModule});
    cases.push_back({"short header", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10),
                     kLinkerTruncatedObjectModule});
    // The only relocation ends the module, and its last four bytes are the symbol index and the
    // value, two bytes each. With one symbol, index 1 is out of range.
    cases.push_back({"symbol index", patched(bytes.size() - 4, 1), kLinkerRelocationSymbolIndex});
    for (const Case& c : cases) {
        linker->reset();
        EXPECT_EQ(linker->addModule(c.bytes), c.result) << c.label;
        EXPECT_EQ(linker->symbolCount(), 0u) << c.label;
        EXPECT_EQ(linker->sectionCount(), 0u) << c.label;
    }
    linker->reset();
    // The unchanged bytes are accepted, so the refusals above come from the changes.
    EXPECT_EQ(linker->addModule(bytes), kSuccess);
}

TEST_F(LinkerTest, TraceLinesWordForWord) {
    StringSink sink;
    linker->setTraceSink(&sink);
    ObjectModule module;
    module.symbols = {symbol(kAttrRel | kAttrPub | kAttrRom, 0, 1, "Start"),
                      symbol(kAttrExt, 0xFFFF, 0, "Ext")};
    // The word at offset 1 takes Start plus 2, and the byte at offset 0 takes the low half of the
    // section's own start.
    module.section = ObjectSection{kAttrAbs | kAttrCos,
                                   0x1000,
                                   {0xAB, 0x00, 0x00},
                                   {{1, kRelocWord, kTargetSym, 0, 2}, {0, kRelocLow, kTargetCur, 0, 0}}};
    ASSERT_EQ(linker->addModule(encode(module)), kSuccess);
    ASSERT_EQ(linker->defineSymbol(kAttrAbs | kAttrPub, 0xFFFF, 0x30, kNoNumber, "Ext"), kSuccess);
    ASSERT_EQ(linker->link(), kSuccess);
    // Relocations appear twice: first with offsets in the section, Add 1, then with image
    // addresses, Add 1001. Start becomes 0x1000 + 1 = 0x1001, and its relocation gives 0x1001 + 2
    // = 0x1003. Addresses, attributes and symbol values are in hexadecimal, Sec and Num in
    // decimal. Ext shows the attributes of its reference and its definition together. The CUR line
    // prints the name of symbol 0 too, although its target is the section.
    EXPECT_EQ(sink.text_,
              "AddCode 1000-3\n"
              "ab 00 00 \n"
              "---- Section ----\n"
              "Sec 0, Add 1000, Att 101 (COS, ABS, ), Len 3\n"
              "Rel Add 1, Att 40 (SYM, ), Type 4 (WORD), Idx 0 (Start), Val 2\n"
              "Rel Add 0, Att 20 (CUR, ), Type 2 (LOW), Idx 0 (Start), Val 0\n"
              "---- Symbols relocated ----\n"
              "Sym 0 Start, Att a02 (ROM, REL, PUB, ), Sec 0, Num 65535, Val 1001\n"
              "Sym 1 Ext, Att d00 (ABS, EXT, PUB, ), Sec 65535, Num 65535, Val 30\n"
              "Rel Add 1001, Att 40 (SYM, ), Type 4 (WORD), Idx 0 (Start), Val 2\n"
              "Add 1001 Relocated to: 1003\n"
              "Rel Add 1000, Att 20 (CUR, ), Type 2 (LOW), Idx 0 (Start), Val 0\n"
              "Add 1000 Relocated to: 1000\n");
}

TEST_F(LinkerTest, TraceNamesEveryAttributeAndUnknownTypes) {
    AttributeText text;
    // Attribute bits are named from the lowest up, COS being 0x0001 and LOC 0x1000, and each name
    // is followed by a comma and a space.
    attributeText(0x1F0F, text);
    EXPECT_EQ(text.view, "COS, ROM, RAM, OPT, ABS, REL, EXT, PUB, LOC, ");
    // Target kinds go the other way, from the highest bit down: 0x80, 0x40, 0x20.
    targetKindText(0xE0, text);
    EXPECT_EQ(text.view, "SEC, SYM, CUR, ");
    EXPECT_EQ(relocationTypeName(6), "WORD_12");
    // A number without a name gives question marks, so a relocation of unknown type can still be
    // traced.
    EXPECT_EQ(relocationTypeName(7), "????");
    EXPECT_EQ(relocationTypeName(0), "????");
}

}  // namespace
}  // namespace quorvel
