/*
 * Runs the engine in identification mode against a fake remote and compares the codes handed to
 * the owner with the ones planted in the remote's memory. A test places a G1 or G2 remote, plants
 * its codes, runs the engine, then reads the owner's results, the display or the remaining run
 * budget. The engine and the remote belong to the fixture, so a second run in a test starts from
 * what the first one left behind.
 */
#include <gtest/gtest.h>

#include "programmer/run/code_fields.h"
#include "programmer/run/panel_resources.h"
#include "programmer/run/tests/run_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(CodeFields, DecodeBothFamilies) {
    // Both families store a 16-bit word low byte first, here 0x1234 and 0x5678, but G1 puts the
    // high word first and G2 the low one.
    const std::array<std::uint8_t, 4> field{0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(g1CodeField(field), 0x12345678u);
    EXPECT_EQ(g2CodeField(field), 0x56781234u);
}

class IdentificationTest : public RunTest {
  protected:
    // Ten distinct G1 code fields F0a F0b ... F4a F4b in the remote's code table; field i holds i + 1 in
    // its low word and 0xC0DE in its high word.
    void fillG1CodeTable() {
        for (std::uint32_t i = 0; i < 10; ++i) {
            const std::uint32_t at = remote.g1.codesAddress + 4 * i;
            // The high word goes to the lower address, the order g1CodeField reads; swapped, field
            // 0 would come back as 0x0001C0DE instead of 0xC0DE0001.
            putWord(at, 0xC0DE);
            putWord(at + 2, static_cast<std::uint16_t>(i + 1));
        }
    }
    static std::uint32_t field(std::uint32_t i) { return 0xC0DE0000u + i + 1; }

    void placeG2(std::vector<std::uint32_t> starts, std::uint32_t keyCount) {
        remote.place(FakeRemote::Family::g2);
        remote.g2.starts = std::move(starts);
        // The key count is filed under the id the remote has at this moment, so a test that
        // changes the identity must do so before it calls placeG2.
        image.keyCounts[remote.g2RemoteId()] = keyCount;
        for (std::size_t r = 0; r < remote.g2.starts.size(); ++r) {
            const std::uint32_t code = 0x00AB0000u + static_cast<std::uint32_t>(r);
            for (int b = 0; b < 4; ++b) {
                // Low byte first, as g2CodeField expects: region 1 starts with 01 00 AB 00.
                remote.memory[remote.g2.starts[r] + b] = static_cast<std::uint8_t>(code >> (8 * b));
            }
        }
    }
    static std::uint32_t regionCode(std::uint32_t r) { return 0x00AB0000u + r; }
};

TEST_F(IdentificationTest, G1RemoteDeliversEightCodesFromFiveReads) {
    placeG1(0x0102, 0x0304);
    fillG1CodeTable();
    // The key count of 3 does not shorten the result: eight codes are expected below, and of the
    // ten fields just the first and the last are left out.
    image.keyCounts[remote.g1.remoteId] = 3;
    startAndRun(RunMode::identification);
    ASSERT_EQ(owner.identified.size(), 1u);
    const Identified& result = owner.identified[0];
    EXPECT_EQ(result.id0, 0x0102u);
    EXPECT_EQ(result.id1, 0x0304u);
    EXPECT_EQ(result.remoteId, remote.g1.remoteId);
    EXPECT_EQ(result.id3, remote.g1.id3);
    // F0b, F1a, F1b, F2a, F2b, F3a, F3b, F4a.
    const RunDeviceCodes expected{field(1), field(2), field(3), field(4),
                                  field(5), field(6), field(7), field(8)};
    EXPECT_EQ(result.codes, expected);
    EXPECT_EQ(remote.g1Ends, 1);
    EXPECT_EQ(host.display().beeps, 1);
    EXPECT_EQ(host.display().status, (StatusLine{false, panel::kTextIdentifying}));
    EXPECT_EQ(host.display().progressPosition, 5u);
    EXPECT_TRUE(owner.finished.empty());
    // The animations go on until the owner moves on.
    EXPECT_TRUE(host.timerArmed(RunTimer::press));
    EXPECT_FALSE(host.timerArmed(RunTimer::step));
}

TEST_F(IdentificationTest, G2EmptyMarksClearKeysAndLaterKeysKeepEarlierCodes) {
    placeG1(1, 1);
    fillG1CodeTable();
    startAndRun(RunMode::identification);

    placeG2({0x1000, 0x1400, 0x1800}, 3);
    // Bit 1 marks the second key as empty, so its code must come out as 0xFFFFFFFF although region
    // 1 holds one.
    remote.g2.emptyMarks = 0b000010;
    startAndRun(RunMode::identification);
    ASSERT_EQ(owner.identified.size(), 2u);
    const Identified& result = owner.identified[1];
    // Keys 0 to 2 come from this remote, slots 3 to 5 still hold what the G1 run put there, and
    // the last two slots are cleared.
    const RunDeviceCodes expected{regionCode(0), 0xFFFFFFFF, regionCode(2), field(4),
                                  field(5),      field(6),   0xFFFFFFFF,    0xFFFFFFFF};
    EXPECT_EQ(result.codes, expected);
    EXPECT_EQ(result.id0, remote.g2.id0);
    EXPECT_EQ(result.id1, remote.g2.id1);
    EXPECT_EQ(result.remoteId, remote.g2RemoteId());
    EXPECT_EQ(result.id3, 0xFFFFFFFFu);
    // The count covers both runs, one beep for each.
    EXPECT_EQ(host.display().beeps, 2);
}

// G2 replies carry no checksum: a byte changed on the way must not become a code the remote is said to hold.
TEST_F(IdentificationTest, G2CodeChangedOnTheWayIsReadAgainNotReported) {
    placeG2({0x1000, 0x1400, 0x1800}, 3);
    remote.g2.emptyMarks = 0;
    int memoryReplies = 0;
    remote.setFault([&](std::uint64_t, Bytes& reply) {
        const bool memoryReply = reply.size() > 3 && reply[1] == 'b' && reply[2] == 14;
        // The counter moves on memory replies alone, and the damage strikes once, so the repeated
        // reading gets through. Byte 3 is the first one after the length in byte 2.
        if (memoryReply && ++memoryReplies == 2) {
            reply[3] ^= 0x40;
        }
    });
    startAndRun(RunMode::identification);
    ASSERT_EQ(owner.identified.size(), 1u);
    const RunDeviceCodes& codes = owner.identified[0].codes;
    EXPECT_EQ(codes[0], regionCode(0));
    EXPECT_EQ(codes[1], regionCode(1));
    EXPECT_EQ(codes[2], regionCode(2));
    // The damaged reply costs one unit of the run's budget.
    EXPECT_EQ(engine.runState().runBudget, kRunBudget - 1);
}

TEST_F(IdentificationTest, SplitRegionRemoteReadsItsSecondKeyFromRegionThree) {
    remote.g2.identityByte = 0x01;
    remote.g2.statusHigh = 0x20;
    placeG2({0x1000, 0x1400, 0x1800, 0x1C00}, 2);
    ASSERT_EQ(remote.g2RemoteId(), kSplitRegionRemote);
    remote.g2.emptyMarks = 0;
    startAndRun(RunMode::identification);
    ASSERT_EQ(owner.identified.size(), 1u);
    const RunDeviceCodes& codes = owner.identified[0].codes;
    EXPECT_EQ(codes[0], regionCode(0));
    EXPECT_EQ(codes[1], regionCode(3));
    // Region 3 serves the second key and must not show up as a fourth key as well.
    EXPECT_EQ(codes[3], 0xFFFFFFFFu);
}

TEST_F(IdentificationTest, UnknownG2RemoteKeepsReadingItsIdentity) {
    placeG2({0x1000}, 1);
    // placeG2 has just filed a key count for this remote; without it the engine does not know the
    // remote and the run cannot finish, hence the bounded runFor below.
    image.keyCounts.clear();
    engine.start(RunMode::identification, false, &owner);
    std::vector<std::uint32_t> positions;
    host.setListener([&](RunChange change, const RunDisplay& display) {
        if (change == RunChange::progress && engine.runState().state == run_state::kG2Identity &&
            (positions.empty() || display.progressPosition != positions.back())) {
            positions.push_back(display.progressPosition);
        }
    });
    EXPECT_EQ(runFor(1s), LoopRunHost::LoopEnd::stopped);
    EXPECT_EQ(engine.runState().state, run_state::kG2Identity);
    EXPECT_EQ(host.display().progressMaximum, 3u);
    // The entry into the state shows 0, then every repetition one step more.
    ASSERT_GE(positions.size(), 5u);
    EXPECT_EQ(positions[0], 0u);
    for (std::size_t i = 1; i < positions.size(); ++i) {
        EXPECT_EQ(positions[i], positions[i - 1] + 1);
    }
    EXPECT_TRUE(owner.identified.empty());
}

}  // namespace
}  // namespace quorvel::testing
