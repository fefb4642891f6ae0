/*
 * Runs complete programming runs against a fake remote over a range of block and region sizes and
 * checks where the progress bar stands after success. The cases in a test share one fixture, so
 * recorded results and remote contents are reset before startAndRun drives the engine to its end
 * on virtual time. The helper then reads the owner's record and the host's display. G1 cases
 * accept a position at or past the maximum, while G2 cases also require equality.
 */
#include <gtest/gtest.h>

#include "programmer/run/tests/run_fixture.h"

namespace quorvel::testing {
namespace {

// A programming run that ends with success leaves the bar full, whatever sizes it worked through.
class ProgressBarTest : public RunTest {
  protected:
    // Needs exactly one recorded result, so callers clear owner.finished before each run. A failed
    // ASSERT leaves only this helper, not the calling test.
    void expectFullAfterSuccess() {
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, 0u);
        const RunDisplay& display = host.display();
        // Without this, a bar that was never set up would pass the next check as 0 >= 0.
        EXPECT_GT(display.progressMaximum, 0u);
        // The panel shows a position beyond the range as a full bar.
        EXPECT_GE(display.progressPosition, display.progressMaximum);
    }
};

TEST_F(ProgressBarTest, G1RunEndsWithAFullBar) {
    struct Case {
        const char* name;
        std::uint32_t userLength;
        bool baseCurrent;
        std::uint16_t commonVersion;
    };
    const Case cases[] = {
        {"one write", 0x10, true, 0x0009},
        {"one verification exactly", 0x100, true, 0x0009},
        {"uneven length", 0x12C, true, 0x0009},
        {"common block rewritten", 0x150, true, 0x0008},
        {"base block rewritten", 0x150, false, 0x0009},
        {"large", 0x1000, true, 0x0009},
    };
    deviceCodes[0] = 0x00010002;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.finished.clear();
        // Comes before placeG1, which writes the version words and perhaps the base block into
        // this memory; filling afterwards would wipe them.
        remote.memory.fill(0xFF);
        image.userLength = c.userLength;
        placeG1(c.baseCurrent ? image.base.version : 0x0004, c.commonVersion);
        startAndRun(RunMode::programming);
        expectFullAfterSuccess();
    }
}

TEST_F(ProgressBarTest, G2RunEndsWithAFullBar) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> starts;
        std::uint32_t keyCount;
        std::uint32_t regionLength;
        std::uint32_t blockSize;
    };
    // 300 bytes in blocks of 64 make four full blocks and 44 left over, 256 make exactly four, and
    // 700 in blocks of 200 leave 100.
    const Case cases[] = {
        {"one region, last block short", {0x1000}, 1, 300, 64},
        {"blocks fill the region", {0x1000}, 1, 256, 64},
        {"one block", {0x1000}, 1, 10, 64},
        {"three regions", {0x1000, 0x1400, 0x1800}, 3, 300, 64},
        {"large blocks", {0x1000, 0x1400}, 2, 700, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.finished.clear();
        remote.place(FakeRemote::Family::g2);
        remote.g2.starts = c.starts;
        remote.g2.blockSize = c.blockSize;
        image.directKeyCount = c.keyCount;
        image.directLength = c.regionLength;
        // Clears codes left by the previous case: three regions fill entries 0 to 2, but the next
        // case sets only two.
        deviceCodes.fill(0xFFFFFFFF);
        for (std::uint32_t k = 0; k < c.keyCount; ++k) {
            deviceCodes[k] = 0x00010002 + k;
        }
        startAndRun(RunMode::programming);
        expectFullAfterSuccess();
        // Exactly full: the estimate counts the steps the run takes, no more and no fewer.
        EXPECT_EQ(host.display().progressPosition, host.display().progressMaximum);
    }
}

}  // namespace
}  // namespace quorvel::testing
