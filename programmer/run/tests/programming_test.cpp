/*
 * Drives complete programming runs against fake G1 and G2 remotes and compares the remote's memory
 * with the built image, along with the writes counted, the result given to the owner and the final
 * display. A run reports its end as one entry in the owner's finished list, where a code of 0
 * means success. The remote, the image, the owner and the device codes are shared by the passes of
 * a test's loop, so a pass clears the memory, counters or results it is going to check. Faults are
 * injected through the remote, the script or the file output while the engine runs on the
 * fixture's clock.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "core/tests/failing_file_output.h"
#include "core/tests/temp_directory.h"
#include "programmer/programmer_errors.h"
#include "programmer/run/panel_resources.h"
#include "programmer/run/run_errors.h"
#include "programmer/run/tests/run_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Programs a G1 remote whose first two keys have models; 0xFFFFFFFF stands for a key without one.
// The number of writes shows which blocks a run has sent, because a region costs one write for 16
// bytes or a part of them.
class G1ProgrammingTest : public RunTest {
  protected:
    G1ProgrammingTest() {
        deviceCodes = {0x00010002, 0x00030004, 0xFFFFFFFF, 0xFFFFFFFF,
                       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    }

    // Rounds up to whole writes: 0x300 bytes take 48, and 0x123 bytes take 19, the last one partly
    // filled.
    static constexpr int writesOf(std::uint32_t length) { return static_cast<int>((length + 15) / 16); }
    // userLast() is the address of the last byte, not the one after it, hence the + 1.
    int userWrites() const { return writesOf(image.userLast() - image.userFirst + 1); }

    // The remote holds the model's common block (whatever version it then reports).
    void giveRemoteTheCommonBlock() {
        RunBlockLoad load;
        // The load has to come before the copy, which takes the block's bytes from image.image.
        image.loadBlock(RunBlock::common, 0, load);
        std::copy_n(image.image.begin() + 0x1000, 0x300, remote.memory.begin() + 0x1000);
    }

    void expectProgrammed() {
        // A failed ASSERT leaves this helper but not the test that called it. Exactly one result
        // is expected, so a test with several runs clears owner.finished between them.
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, 0u);
        EXPECT_EQ(owner.finished[0].remoteId, remote.g1.remoteId);
        EXPECT_TRUE(remoteHolds(image.userFirst, image.userLast()));
        EXPECT_EQ(host.display().status, (StatusLine{false, panel::kTextProgrammed}));
        EXPECT_EQ(host.display().activityBitmap, panel::kBitmapSuccess);
        // A G1 run ends without a beep, whereas a G2 run gives one.
        EXPECT_EQ(host.display().beeps, 0);
    }
};

TEST_F(G1ProgrammingTest, WritesTheCommonBlockOnlyWhenNeeded) {
    struct Case {
        const char* name;
        std::uint16_t commonVersion;
        bool forceFull;
        bool commonWritten;
    };
    const Case cases[] = {
        {"versions match", 0x0009, false, false},
        {"common version differs", 0x0008, false, true},
        {"forced", 0x0009, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, the image and the write count of the previous case would carry over
        // and hide a block that was not written.
        remote.memory.fill(0xFF);
        remote.g1Writes = 0;
        owner.finished.clear();
        giveRemoteTheCommonBlock();
        // The base version matches in the three cases, so the base block adds nothing to the
        // expected writes, not even in the forced one.
        placeG1(image.base.version, c.commonVersion);
        startAndRun(RunMode::programming, c.forceFull);
        expectProgrammed();
        EXPECT_TRUE(remoteHolds(0x1000, 0x12FF));
        // The user region is written in each case; the common block adds 48 writes when its
        // version differs or the run is forced.
        EXPECT_EQ(remote.g1Writes, userWrites() + (c.commonWritten ? writesOf(0x300) : 0));
        // The request for a full run is used up by the run and must not leak into the next.
        EXPECT_FALSE(engine.runState().forceFull);
    }
}

TEST_F(G1ProgrammingTest, DifferingBaseVersionRewritesBothBaseRegionsAndRestarts) {
    placeG1(0x0004, 0x0000);
    // -1 marks a moment not yet seen, since 0 could be a real clock value.
    std::chrono::milliseconds restartedAt{-1};
    std::chrono::milliseconds versionsReadAt{-1};
    engine.start(RunMode::programming, false, &owner);
    int infoReadsAtRestart = 0;
    // The callback is polled while the engine runs and just takes times; it returns false so that
    // the run goes on to its own end.
    host.run(engine, [&] {
        if (remote.g1Ends == 1 && restartedAt.count() < 0) {
            restartedAt = clock.now();
            infoReadsAtRestart = remote.infoReads;
        } else if (restartedAt.count() >= 0 && versionsReadAt.count() < 0 &&
                   remote.infoReads > infoReadsAtRestart) {
            versionsReadAt = clock.now();
        }
        return false;
    });
    expectProgrammed();
    EXPECT_TRUE(remoteHolds(0x0000, 0x03FF));
    EXPECT_TRUE(remoteHolds(0x0800, 0x08FF));
    EXPECT_TRUE(remoteHolds(0x1000, 0x12FF));
    // 64 writes and 16 for the two base regions, 48 for the common block, then the user region.
    EXPECT_EQ(remote.g1Writes, writesOf(0x400) + writesOf(0x100) + writesOf(0x300) + userWrites());
    // One g1End restarts the remote after the base block, one ends the run.
    EXPECT_EQ(remote.g1Ends, 2);
    // The remote gets 100 ms to restart before it is asked for anything.
    EXPECT_EQ(versionsReadAt - restartedAt, 100ms);
}

TEST_F(G1ProgrammingTest, BlockThatFailsVerificationIsWrittenAgain) {
    giveRemoteTheCommonBlock();
    placeG1(image.base.version, image.common.version);
    // One flipped bit, set after the block was copied, makes the contents wrong while the versions
    // still match. Only the verification can notice it, and it costs one full rewrite of the
    // common block.
    remote.memory[0x1234] ^= 0x01;
    startAndRun(RunMode::programming);
    expectProgrammed();
    EXPECT_TRUE(remoteHolds(0x1000, 0x12FF));
    EXPECT_EQ(remote.g1Writes, writesOf(0x300) + userWrites());
}

TEST_F(G1ProgrammingTest, SecondProgrammingOfACurrentRemoteSendsNoPrepare) {
    placeG1(0x0004, 0);
    startAndRun(RunMode::programming);
    expectProgrammed();
    EXPECT_EQ(remote.prepares, 2) << "one for each block";

    // Forgets the reports of the first run, so that the loop below looks at the second one alone.
    // The remote is not placed again: it has to keep the blocks and versions it was just given.
    script->clearWritten();
    owner.finished.clear();
    // A third key changes the user region but neither of the blocks, and the user region is
    // written without a prepare.
    deviceCodes[2] = 0x00050006;
    startAndRun(RunMode::programming);
    expectProgrammed();
    // The counter runs on over both runs, so an unchanged 2 means the second run added none.
    EXPECT_EQ(remote.prepares, 2);
    for (const Bytes& report : script->sentReports()) {
        EXPECT_FALSE(report[1] == 0x21 && report[3] == 0x32) << "a prepare was sent";
    }
}

// A programmer silent for a few steps of the user region: the link quality absorbs the missing replies and
// the run goes on when it answers again.
TEST_F(G1ProgrammingTest, ProgrammerSilentForAFewStepsIsRidOut) {
    giveRemoteTheCommonBlock();
    placeG1(image.base.version, image.common.version);
    engine.start(RunMode::programming, false, &owner);
    std::chrono::milliseconds silencedAt{-1};
    host.run(engine, [&] {
        // The silence starts when the engine enters the user region and lasts a little over 150
        // ms; the negative time makes sure it happens once.
        if (engine.runState().state == run_state::kG1WriteUser && silencedAt.count() < 0) {
            silencedAt = clock.now();
            remote.programmerSilent = true;
        }
        if (silencedAt.count() >= 0 && clock.now() - silencedAt > 150ms) {
            remote.programmerSilent = false;
        }
        return false;
    });
    // Without this check the test would pass even if the state was missed and the programmer had
    // never been silent.
    EXPECT_GE(silencedAt.count(), 0);
    expectProgrammed();
}

// A block the remote cannot hold is written twice in the run, then the run gives up with the verification's
// code instead of writing it for ever.
TEST_F(G1ProgrammingTest, CommonBlockThatNeverVerifiesEndsTheRunAfterTwoRewrites) {
    struct Case {
        const char* what;
        std::uint16_t commonVersion;
    };
    // In the second case the version already calls for a write. That write counts as one of the
    // two, so both cases end after the same number.
    for (const Case& c : {Case{"versions match", 0x0009}, Case{"common version differs", 0x0008}}) {
        SCOPED_TRACE(c.what);
        remote.memory.fill(0xFF);
        remote.g1Writes = 0;
        owner.finished.clear();
        giveRemoteTheCommonBlock();
        placeG1(image.base.version, c.commonVersion);
        remote.stuckAddress = 0x1180;
        // The stuck byte holds the complement of the wanted one, so the verification fails however
        // often the block is written. It is set after giveRemoteTheCommonBlock, which both loads
        // image.image and would overwrite the byte.
        remote.memory[0x1180] = static_cast<std::uint8_t>(~image.image[0x1180]);
        startAndRun(RunMode::programming);
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, kIrBlockDiffers);
        EXPECT_EQ(host.display().status, (StatusLine{true, kIrBlockDiffers}));
        EXPECT_EQ(remote.g1Writes, 2 * writesOf(0x300)) << "two rewrites, no user region";
        EXPECT_EQ(engine.runState().commonRewrites, 2);
    }
}

TEST_F(G1ProgrammingTest, DumpHoldsTheUserRegionAsSent) {
    placeG1(image.base.version, 0);
    // 0x123 is no multiple of 16, so the region ends inside a write; the dump's size must still
    // agree with userLast().
    image.userLength = 0x123;
    startAndRun(RunMode::programming);
    expectProgrammed();
    std::ifstream dump(dumpPath(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(dump), {}};
    ASSERT_EQ(bytes.size(), image.userLast() - image.userFirst + 1);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.image.begin() + image.userFirst));
    // The model ids of the keys are where the remote reads its codes back.
    EXPECT_EQ(bytes[4], 0x01);
    EXPECT_EQ(bytes[6], 0x02);
}

TEST_F(G1ProgrammingTest, DumpThatCannotBeWrittenLeavesThePreviousOneAndTheRunGoesOn) {
    placeG1(image.base.version, image.common.version);
    TempDirectory directory;
    const auto dump = directory / "qvl.bin";
    const std::string previous = "the dump of an earlier run";
    // The body is run again and again with a different write call failing, so it sets up all it
    // needs: the earlier dump, a context with the failing output and an engine of its own, which
    // hides the fixture's.
    const int failures = failEachWriteCall([&](const FailingFileOutput& output) {
        writeFile(dump, previous);
        RunContext context{device, image, deviceCodes, lastSerial, &log, dump};
        context.dumpOutput = &output;
        RunEngine engine(host, context);
        owner.finished.clear();
        engine.start(RunMode::programming, false, &owner);
        // The hour is a limit on the fixture's clock for a run that hangs; ended means the engine
        // finished by itself.
        ASSERT_EQ(host.run(engine, [&] { return clock.now() > 1h; }), LoopRunHost::LoopEnd::ended);
        expectProgrammed();
        // If the failure struck, the earlier dump must be intact and not half overwritten;
        // otherwise the new dump has replaced it. The programming succeeds in both cases.
        if (output.met()) {
            EXPECT_EQ(readFile(dump), previous);
        } else {
            EXPECT_EQ(readFile(dump).size(), image.userLast() - image.userFirst + 1);
        }
        // No temporary file may stay behind beside the dump, whichever call failed.
        EXPECT_EQ(directoryNames(directory.path()), std::vector<std::string>{"qvl.bin"});
    });
    // Guards against a loop that injected few failures or none and so proved little.
    EXPECT_GE(failures, 6);
}

TEST_F(G1ProgrammingTest, BuilderErrorsEndTheRunAtOnce) {
    struct Case {
        const char* name;
        // Points at the image's error field that the case sets, so one loop can serve the three
        // sources.
        ErrorCode* where;
        ErrorCode error;
    };
    const Case cases[] = {
        {"base block", &image.base.error, 0xB0300},
        {"common block", &image.common.error, 0x2000B},
        {"linked image", &image.linkError, kPreparedMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.finished.clear();
        // The fields keep their values between cases; without the reset an earlier case's error
        // could end the run first.
        image.base.error = image.common.error = image.linkError = 0;
        *c.where = c.error;
        giveRemoteTheCommonBlock();
        // The remote's versions are current, yet an error of the base or common block still ends
        // the run: the errors count even when the block need not be written for its version.
        placeG1(image.base.version, image.common.version);
        startAndRun(RunMode::programming);
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, c.error);
        EXPECT_EQ(host.display().status, (StatusLine{true, c.error}));
        EXPECT_EQ(host.display().activityBitmap, panel::kBitmapIdle);
    }
}

TEST_F(G1ProgrammingTest, EmptyFirstBlockRegionEndsTheRunInsteadOfLooping) {
    placeG1(0x0004, 0);
    // The differing base version calls for a base write, but both regions have length 0, so there
    // is nothing to write and the version could never become right. The one-minute limit turns an
    // endless loop into a failure.
    image.base.starts = {0, 0};
    image.base.lengths = {0, 0};
    startAndRun(RunMode::programming, false, 1min);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, kRunNoRegion);
}

// Programs a G2 remote with three regions, one for each of the first three device codes. The
// regions are built as direct images of image.directLength bytes and sent in blocks of the size
// the remote states.
class G2ProgrammingTest : public RunTest {
  protected:
    G2ProgrammingTest() {
        remote.place(FakeRemote::Family::g2);
        remote.g2.starts = {0x1000, 0x1400, 0x1800};
        deviceCodes = {0x00010002, 0x00030004, 0x00050006, 0xFFFFFFFF,
                       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    }

    void expectRegionsProgrammed(std::initializer_list<std::uint32_t> starts) {
        for (std::uint32_t start : starts) {
            // The end is inclusive: 300 bytes from 0x1000 reach up to 0x112B.
            EXPECT_TRUE(remoteHolds(start, start + image.directLength - 1)) << std::hex << start;
        }
    }
};

TEST_F(G2ProgrammingTest, WritesAndVerifiesEveryRegionInBlocks) {
    std::uint32_t maximum = 0;
    host.setListener([&](RunChange change, const RunDisplay& display) {
        // The maximum is fixed while the engine is in the identity state, once it knows which
        // regions it will write; the last value reported there is kept.
        if (change == RunChange::progress && engine.runState().state == run_state::kG2Identity) {
            maximum = display.progressMaximum;
        }
    });
    startAndRun(RunMode::programming);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, 0u);
    EXPECT_EQ(owner.finished[0].id3, 0xFFFFFFFFu);
    expectRegionsProgrammed({0x1000, 0x1400, 0x1800});
    // 300 bytes in blocks of 64: the last block carries only the 44 bytes up to the region's end.
    const std::vector<std::uint32_t> blocks{64, 64, 64, 64, 44};
    std::vector<std::uint32_t> expected;
    for (int r = 0; r < 3; ++r) {
        expected.insert(expected.end(), blocks.begin(), blocks.end());
    }
    // The exact list of lengths also shows that no block was sent twice.
    EXPECT_EQ(remote.g2BlockLengths, expected);
    // The identity's step shows 0; then select, five blocks, verification and close for each region.
    EXPECT_EQ(maximum, 3u * 8);
    EXPECT_EQ(host.display().progressPosition, maximum);
    EXPECT_EQ(remote.g2Finishes, 1);
    EXPECT_EQ(host.display().beeps, 1);
    EXPECT_EQ(host.display().status, (StatusLine{false, panel::kTextProgrammed}));
}

TEST_F(G2ProgrammingTest, KeysWithoutModelsLeaveTheirRegionsAlone) {
    deviceCodes[1] = 0xFFFFFFFF;
    remote.g2.id1 = 3;  // an older remote: finished through the handshake
    startAndRun(RunMode::programming);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, 0u);
    expectRegionsProgrammed({0x1000, 0x1800});
    // The region of the key without a model still holds the erased value, so nothing was written
    // there.
    EXPECT_EQ(remote.memory[0x1400], 0xFF);
    // Two regions of five blocks each.
    EXPECT_EQ(remote.g2BlockLengths.size(), 10u);
    EXPECT_EQ(remote.g2Finishes, 1);
}

TEST_F(G2ProgrammingTest, ErrorsRestartTheRunUntilTheThirdEndsIt) {
    struct Case {
        const char* name;
        ErrorCode error;
        std::uint32_t blockSize;
        int builds;
        ErrorCode result;
    };
    // An ordinary error is tried three times, and the image is built anew on each try. The
    // prepared message ends the run at the first try. With block size 0 the tries fail before the
    // builder is called, hence 0 builds.
    const Case cases[] = {
        {"builder error", 0x120000, 64, 3, 0x120000},
        {"prepared message", kPreparedMessage, 64, 1, kPreparedMessage},
        {"block size 0", 0, 0, 0, kRunBadBlockSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.finished.clear();
        image.directBuilds = 0;
        image.directError = c.error;
        remote.g2.blockSize = c.blockSize;
        // opens() counts over the whole test, so the case is measured by the difference: 6 opens
        // for three tries, 2 for one.
        const int opensBefore = script->opens();
        startAndRun(RunMode::programming);
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, c.result);
        EXPECT_EQ(image.directBuilds, c.builds);
        EXPECT_EQ(host.display().status, (StatusLine{true, c.result}));
        // Each restart reconnects the programmer (two opens of the device per connection).
        const int attempts = c.result == kPreparedMessage ? 1 : 3;
        EXPECT_EQ(script->opens() - opensBefore, 2 * attempts);
    }
}

TEST_F(G2ProgrammingTest, ExchangeErrorsUseUpTheRunBudget) {
    struct Case {
        int refusals;
        ErrorCode result;
    };
    // Two refused selects are made up for and the third ends the run. The second case also shows
    // that a new run starts with a full budget, as it again takes three refusals after the two of
    // the first.
    for (const Case& c : {Case{2, 0}, Case{3, 0x10200}}) {
        SCOPED_TRACE(c.refusals);
        owner.finished.clear();
        remote.refuseSelects = c.refusals;
        startAndRun(RunMode::programming);
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, c.result);
        const StatusLine expected =
            c.result ? StatusLine{true, c.result} : StatusLine{false, panel::kTextProgrammed};
        EXPECT_EQ(host.display().status, expected);
    }
}

TEST_F(G2ProgrammingTest, FailedRunEndsWithTheBarEmptyAndAtTheConnection) {
    // Three withheld block sums are enough to use up the budget, so the run fails after blocks
    // were sent.
    remote.withheldBlockSums = 3;
    std::uint32_t furthest = 0;
    host.setListener([&](RunChange change, const RunDisplay& display) {
        if (change == RunChange::progress) {
            furthest = std::max(furthest, display.progressPosition);
        }
    });
    startAndRun(RunMode::programming);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, kIrReadFailed);
    // Shows that the bar had moved, so the 0 below is a reset and not a bar that never started.
    EXPECT_GT(furthest, 0u);
    EXPECT_EQ(host.display().progressPosition, 0u);
    EXPECT_EQ(engine.runState().state, run_state::kConnect);
    EXPECT_EQ(host.display().status, (StatusLine{true, kIrReadFailed}));
    EXPECT_EQ(host.display().activityBitmap, panel::kBitmapIdle);
}

// Unplugged, silent or no longer taking reports half-way through the blocks: the step fails (one unit of the
// run's budget), the run goes back to the connection and waits there, probing, until the programmer is
// back, then programs the remote from the start.
TEST_F(G2ProgrammingTest, ProgrammerGoneDuringTheRunIsWaitedFor) {
    for (const ProgrammerAbsence& c : programmerAbsences()) {
        SCOPED_TRACE(c.what);
        owner.finished.clear();
        remote.memory.fill(0xFF);
        // The list must start empty, because the stop condition below waits for exactly three
        // blocks, which is inside the first region of five.
        remote.g2BlockLengths.clear();
        engine.start(RunMode::programming, false, &owner);
        host.run(engine, [&] { return remote.g2BlockLengths.size() == 3; });
        c.away();
        // Ten seconds of absence must not end the run; stopped means the time ran out while the
        // engine was still waiting.
        EXPECT_EQ(runFor(10s), LoopRunHost::LoopEnd::stopped);
        EXPECT_TRUE(engine.running());
        EXPECT_TRUE(engine.runState().state == run_state::kConnect ||
                    engine.runState().state == run_state::kG1Probe);
        EXPECT_EQ(host.display().status, (StatusLine{false, c.showsNotConnected ? panel::kTextNotConnected
                                                                                : panel::kTextProgramming}));
        EXPECT_EQ(host.display().progressPosition, 0u);
        // The interrupted step costs one unit, but the waiting and probing cost nothing, however
        // long they last.
        EXPECT_EQ(engine.runState().runBudget, kRunBudget - 1);
        EXPECT_TRUE(owner.finished.empty());

        c.back();
        ASSERT_EQ(runFor(10min), LoopRunHost::LoopEnd::ended);
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, 0u);
        EXPECT_EQ(engine.runState().runBudget, kRunBudget - 1);
        // The memory was erased before the pass, so these bytes come from this pass and not from
        // the one before.
        expectRegionsProgrammed({0x1000, 0x1400, 0x1800});
    }
}

TEST_F(G2ProgrammingTest, FinishIsRepeatedUntilItGoesThrough) {
    remote.refuseFinishes = 5;
    startAndRun(RunMode::programming);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, 0u);
    // Unlike a refused select, a refused finish is repeated without touching the budget; five
    // refusals would otherwise be more than it allows.
    EXPECT_EQ(engine.runState().runBudget, kRunBudget);
    EXPECT_EQ(remote.g2Finishes, 1);
}

TEST_F(G2ProgrammingTest, ProgrammerUnpluggedDuringTheFinishIsWaitedForAndTheRunStartsOver) {
    // So many refusals hold the engine in the finish state until the test unplugs the programmer
    // there.
    remote.refuseFinishes = 1000000;
    engine.start(RunMode::programming, false, &owner);
    host.run(engine, [&] { return engine.runState().state == run_state::kG2Finish; });
    script->unplug();
    EXPECT_EQ(runFor(10s), LoopRunHost::LoopEnd::stopped);
    EXPECT_EQ(engine.runState().state, run_state::kConnect);
    EXPECT_EQ(host.display().status, (StatusLine{false, panel::kTextNotConnected}));

    // The refusals are lifted before the programmer returns, so the second attempt can finish.
    remote.refuseFinishes = 0;
    script->addDevice({"/dev/hidraw0", build::kProgrammerVendorId, build::kProgrammerProductId});
    ASSERT_EQ(runFor(10min), LoopRunHost::LoopEnd::ended);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, 0u);
    EXPECT_EQ(engine.runState().runBudget, kRunBudget - 1);
    // Refused finishes are not counted, so the one here is the finish of the repeated run.
    EXPECT_EQ(remote.g2Finishes, 1);
    expectRegionsProgrammed({0x1000, 0x1400, 0x1800});
}

TEST_F(G2ProgrammingTest, ImageWithoutAnyRegionEndsTheRun) {
    deviceCodes.fill(0xFFFFFFFF);
    startAndRun(RunMode::programming);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, kRunNoRegion);
    // The run must stop before it sends a block, and without reporting success.
    EXPECT_TRUE(remote.g2BlockLengths.empty());
}

TEST_F(G2ProgrammingTest, ProgressMaximumCountsTheStepsOfARegion) {
    remote.g2.starts = {0x1000};
    image.directKeyCount = 1;
    deviceCodes = {0x00010002, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::uint32_t maximum = 0;
    std::uint32_t countAtPlan = 0;
    host.setListener([&](RunChange change, const RunDisplay& display) {
        if (change == RunChange::progress && engine.runState().state == run_state::kG2Identity &&
            display.progressMaximum != 3) {
            maximum = display.progressMaximum;
            countAtPlan = engine.runState().progressCount;
        }
    });
    startAndRun(RunMode::programming);
    // The region's eight steps follow the position the identity showed, countAtPlan - 1.
    EXPECT_EQ(maximum, countAtPlan - 1 + 8);
    EXPECT_EQ(host.display().progressPosition, maximum);
}

// Replies lost or damaged on the infrared link: the run ends with the remote programmed as built, or with
// an error, never with a success over a wrong image.
TEST_F(G1ProgrammingTest, FaultyLinkNeverReportsAWrongImageAsSuccess) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        // A fixed seed makes a failing pass repeatable, and the trace names the seed.
        std::mt19937 random(seed);
        remote.memory.fill(0xFF);
        owner.finished.clear();
        placeG1(0x0004, 0);
        remote.setFault([&](std::uint64_t, Bytes& reply) {
            const std::uint32_t roll = random() % 100;
            // Out of 100 rolls, 0 to 2 empty the reply and 3 to 5 damage one byte of it.
            if (roll < 3) {
                reply[2] = 0;  // nothing heard
            } else if (roll < 6 && reply[2] > 0) {
                // The XOR value lies between 1 and 255, so the byte really changes. The length
                // check above keeps the modulo from dividing by 0.
                reply[3 + random() % reply[2]] ^= static_cast<std::uint8_t>(1 + random() % 255);
            }
        });
        startAndRun(RunMode::programming, false, 30min);
        // Under faults the run must still come to an end within the 30 minutes, with one result.
        ASSERT_EQ(owner.finished.size(), 1u);
        // An error is an acceptable outcome here; a reported success has to be backed by the
        // memory.
        if (owner.finished[0].e == 0) {
            EXPECT_TRUE(remoteHolds(0x0000, 0x03FF));
            EXPECT_TRUE(remoteHolds(0x1000, 0x12FF));
            EXPECT_TRUE(remoteHolds(image.userFirst, image.userLast()));
        }
    }
}

TEST_F(G2ProgrammingTest, FaultyLinkNeverReportsAWrongImageAsSuccess) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Erasing the memory keeps the correct image of an earlier seed from covering up a bad
        // run.
        remote.memory.fill(0xFF);
        owner.finished.clear();
        remote.setFault([&](std::uint64_t, Bytes& reply) {
            const std::uint32_t roll = random() % 100;
            // One reply in a hundred is lost and one damaged, on average, a lower rate than in the
            // G1 test.
            if (roll < 1) {
                reply[2] = 0;
            } else if (roll < 2 && reply[2] > 0) {
                reply[3 + random() % reply[2]] ^= static_cast<std::uint8_t>(1 + random() % 255);
            }
        });
        startAndRun(RunMode::programming, false, 30min);
        ASSERT_EQ(owner.finished.size(), 1u);
        if (owner.finished[0].e == 0) {
            expectRegionsProgrammed({0x1000, 0x1400, 0x1800});
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
