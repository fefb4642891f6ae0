/*
 * Runs TaggedRecordStream::walk over small hand-built binary streams and compares what it reports
 * with one expected line. A TraceVisitor turns each callback into a short piece of text, so the
 * order, tags, values and sizes are all checked by a single string comparison. The walk's return
 * value is checked beside the trace, because records met before a broken one are still reported.
 */
#include "update/tagged_record_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/tests/update_test_support.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::concat;
using testing::fileRecord;
using testing::groupRecord;
using testing::words;

// Writes what the walk finds as text, so a case states the whole outcome in one line.
class TraceVisitor : public TaggedRecordVisitor {
  public:
    // The tag is printed as the walk hands it over, so the cases also see its low eight bits
    // cleared: 0x7CDEB7FF in the stream appears as v7CDEB700.
    void onValue(std::uint32_t tag, std::uint32_t value) override {
        trace += "v" + hex(tag) + "=" + std::to_string(value) + " ";
    }
    // Only the size of the data goes into the trace; the bytes themselves are not compared.
    void onFile(std::uint16_t fileId, std::span<const std::uint8_t> data) override {
        trace += "f" + std::to_string(fileId) + ":" + std::to_string(data.size()) + " ";
    }
    static std::string hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }
    std::string trace;
};

struct WalkCase {
    const char* name;
    Bytes stream;
    std::string trace;
    // The walk ended at an end record or between records, not inside one.
    bool whole = true;
};

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, FindsRecordsInOrder) {
    TraceVisitor visitor;
    EXPECT_EQ(TaggedRecordStream(GetParam().stream).walk(visitor), GetParam().whole);
    EXPECT_EQ(visitor.trace, GetParam().trace);
}

const Bytes kData3{1, 2, 3};

// Some rows depend on exact numbers. A file tag carries the id in its low 16 bits, so 0x37AE03C9
// is file 969, which is 0x3C9. A group of length 12 holds one eight-byte pair and a four-byte
// tail, which is skipped so that the next group is still found. After an unknown tag the second
// word, here a group tag, must be skipped too and not read as a record. The length 0xFFFFFFF8 plus
// eight header bytes wraps to 0 in 32 bits, so a bounds check on that sum would let it through.
INSTANTIATE_TEST_SUITE_P(
    Streams, WalkTest,
    ::testing::Values(
        WalkCase{"OnlyEnd", words({kEndTag}), ""}, WalkCase{"Empty", {}, ""},
        WalkCase{"GroupThenFileThenEnd",
                 concat({groupRecord({{kInstallationIdTag, 7}, {kGroupEndTag, 1}}), fileRecord(969, kData3),
                         words({kEndTag})}),
                 "v7CDEB700=7 f969:3 "},
        WalkCase{"RecordsAfterEndAreIgnored",
                 concat({words({kEndTag}), groupRecord({{kInstallationIdTag, 7}})}), ""},
        WalkCase{"EndTagLowBitsIgnored", concat({words({0x1D6B1234}), groupRecord({{kSaveSettingsTag, 0}})}),
                 ""},
        WalkCase{"NoEndWalksToTheEnd", groupRecord({{kProgrammingCountTag, 3}}), "v2C457B00=3 "},
        WalkCase{"FinalPartialRecordIgnored",
                 concat({groupRecord({{kProgrammingCountTag, 3}}), Bytes{0x00, 0x00, 0x34, 0x41, 0x08}}),
                 "v2C457B00=3 ", false},
        WalkCase{"ValueTagLowBitsIgnored", groupRecord({{0x7CDEB7FF, 9}}), "v7CDEB700=9 "},
        WalkCase{"GroupAndFileTagLowBits",
                 concat({words({0x4134ABCD, 8, kLanguageTag, 2}), words({0x37AE03C9, 0})}),
                 "v20F46B00=2 f969:0 "},
        WalkCase{"GroupEndSkipsRestOfGroup",
                 concat({groupRecord({{kSaveSettingsTag, 0}, {kGroupEndTag, 1}, {kInstallationIdTag, 5}}),
                         groupRecord({{kProgrammingCountTag, 4}})}),
                 "v63BCE400=0 v2C457B00=4 "},
        WalkCase{"GroupEndLowBitsIgnored", groupRecord({{0x54BEF1AA, 0}, {kInstallationIdTag, 5}}), ""},
        WalkCase{"GroupWithoutEndUsesItsLength",
                 concat({groupRecord({{kInstallationIdTag, 5}}), groupRecord({{kProgrammingCountTag, 4}})}),
                 "v7CDEB700=5 v2C457B00=4 "},
        WalkCase{
            "GroupWithOddLengthIgnoresTail",
            concat({words({kGroupTag, 12, kLanguageTag, 1, 0xFFFFFFFF}), groupRecord({{kLanguageTag, 2}})}),
            "v20F46B00=1 v20F46B00=2 "},
        WalkCase{"UnknownTopLevelTagSkipsEightBytes",
                 concat({words({0x12340000, kGroupTag}), groupRecord({{kLanguageTag, 1}})}), "v20F46B00=1 "},
        WalkCase{"GroupRunningPastTheEndStops",
                 concat({groupRecord({{kLanguageTag, 1}}), words({kGroupTag, 16, kLanguageTag, 2})}),
                 "v20F46B00=1 ", false},
        WalkCase{"FileRunningPastTheEndStops", concat({fileRecord(523, kData3), words({0x37AE020B, 100, 0})}),
                 "f523:3 ", false},
        WalkCase{"HugeLengthStops", words({kFileTag | 969, 0xFFFFFFF8, 0, 0}), "", false},
        WalkCase{"UnknownFileIdReported", fileRecord(1, kData3), "f1:3 "},
        WalkCase{"TrailingBytesShorterThanATag", concat({words({kGroupTag, 0}), Bytes{1, 2}}), "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
