/*
 * Drives runs on a virtual clock and checks what surrounds the actual reading and writing:
 * connecting, probing, alignment display, losing the remote or the programmer, replacing or hiding
 * a run, logging and animation. A test first arranges the scripted programmer and fake remote,
 * then starts the engine and lets host.run or runFor step it. The predicate given to host.run both
 * observes the run and decides when to stop, and some predicates also change the remote midway.
 * Results are read from the engine state, the display, and the recording owner and log.
 */
#include <gtest/gtest.h>

#include "programmer/programmer_errors.h"
#include "programmer/run/panel_resources.h"
#include "programmer/run/run_errors.h"
#include "programmer/run/tests/run_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(RunTest, WithoutProgrammerShowsNotConnectedAndNeverEnds) {
    // The fixture's constructor plugs a programmer in, so it has to be taken away before the
    // start.
    script->unplug();
    engine.start(RunMode::identification, false, &owner);
    // Here stopped means the virtual time limit ended the loop; a run that had reported would give
    // ended.
    EXPECT_EQ(runFor(5s), LoopRunHost::LoopEnd::stopped);
    EXPECT_TRUE(engine.running());
    EXPECT_EQ(engine.runState().state, run_state::kConnect);
    EXPECT_EQ(host.display().status, (StatusLine{false, panel::kTextNotConnected}));
    EXPECT_EQ(host.display().alignmentLevel, 0);
    EXPECT_EQ(host.display().alignmentTextId, panel::kTextNotAligned);
    EXPECT_EQ(host.display().alignmentBitmap, 171);
    EXPECT_TRUE(owner.identified.empty());
    EXPECT_TRUE(owner.finished.empty());
}

TEST_F(RunTest, G1RemoteIsWellAlignedAtSixthProbeAndWorksAfterEighth) {
    placeG1(1, 1);
    std::vector<std::pair<int, int>> levelAtProbe;  // (probes so far, level shown)
    // Set before the start so that the level shown ahead of the first probe is captured too, as
    // the pair {0, 0}.
    host.setListener([&](RunChange change, const RunDisplay& display) {
        if (change == RunChange::alignment) {
            levelAtProbe.emplace_back(remote.probes, display.alignmentLevel);
        }
    });
    int probesBeforeWork = -1;
    engine.start(RunMode::identification, false, &owner);
    // The predicate never asks to stop, so the loop goes on until the run ends. The -1 marker
    // makes it keep the probe count from the first sight of kG1ReadInfo only.
    host.run(engine, [&] {
        if (engine.runState().state == run_state::kG1ReadInfo && probesBeforeWork < 0) {
            probesBeforeWork = remote.probes;
        }
        return false;
    });
    // Level 1 comes with the first probe and level 2 with the sixth. Probes seven and eight change
    // nothing on display, so they add no pair.
    const std::vector<std::pair<int, int>> expected{{0, 0}, {1, 1}, {6, 2}};
    EXPECT_EQ(levelAtProbe, expected);
    EXPECT_EQ(probesBeforeWork, 8);
    EXPECT_EQ(host.display().alignmentTextId, panel::kTextWellAligned);
}

TEST_F(RunTest, NoAnswerAtLinkQualityZeroGoesBackToConnect) {
    placeG1(1, 1);
    // After work has started the remote goes silent: the link quality falls to 0, then the no-answer
    // result restarts at the connection, and a run with no remote alternates between the two families.
    engine.start(RunMode::identification, false, &owner);
    host.run(engine, [&] {
        if (engine.runState().state == run_state::kG1ReadInfo) {
            remote.place(FakeRemote::Family::none);
        }
        // A run also begins in kConnect, so the probe count is needed to tell the return to that
        // state from the start.
        return engine.runState().state == run_state::kConnect && remote.probes > 0;
    });
    EXPECT_EQ(engine.runState().state, run_state::kConnect);
    EXPECT_TRUE(engine.running());
    // A growing count of opens shows that the run keeps trying to connect and is not just resting
    // in kConnect.
    const int opensBefore = script->opens();
    runFor(200ms);
    EXPECT_GT(script->opens(), opensBefore);
    EXPECT_TRUE(owner.finished.empty());
}

// A programmer that is taken away, stops answering or stops taking reports while the run probes: the
// missing replies count as no answer, the run goes back to the connection and waits there, and it goes on
// when the programmer is back. Unplugged, the connection fails and says so; otherwise the programmer still
// opens, so the run keeps reconnecting and probing with the light red.
TEST_F(RunTest, ProgrammerThatGoesAwayWhileProbingKeepsTheRunWaiting) {
    for (const ProgrammerAbsence& c : programmerAbsences()) {
        SCOPED_TRACE(c.what);
        owner.identified.clear();
        // Each pass counts from zero again; otherwise the wait for exactly four probes below would
        // start from the previous pass's total.
        remote.probes = 0;
        placeG1(1, 1);
        engine.start(RunMode::identification, false, &owner);
        // Four probes is midway: a G1 run starts its work only after the eighth, so the programmer
        // vanishes while probing is still under way.
        host.run(engine, [&] { return remote.probes == 4; });
        ASSERT_EQ(engine.runState().linkQuality, 4);
        c.away();
        EXPECT_EQ(runFor(5s), LoopRunHost::LoopEnd::stopped);
        EXPECT_TRUE(engine.running());
        // A programmer that still opens lets the run move between both states, and the time limit
        // may fall in either.
        EXPECT_TRUE(engine.runState().state == run_state::kConnect ||
                    engine.runState().state == run_state::kG1Probe);
        EXPECT_EQ(host.display().status, (StatusLine{false, c.showsNotConnected ? panel::kTextNotConnected
                                                                                : panel::kTextIdentifying}));
        EXPECT_EQ(host.display().alignmentLevel, 0);
        EXPECT_TRUE(owner.finished.empty());

        c.back();
        ASSERT_EQ(runFor(1min), LoopRunHost::LoopEnd::ended);
        EXPECT_TRUE(owner.finished.empty());
        ASSERT_EQ(owner.identified.size(), 1u);
        EXPECT_EQ(owner.identified[0].remoteId, remote.g1.remoteId);
    }
}

TEST_F(RunTest, G2AnswerToProbeMovesToPingAfterProbeDelay) {
    remote.place(FakeRemote::Family::g2);
    engine.start(RunMode::identification, false, &owner);
    std::chrono::milliseconds probedAt{-1};
    std::chrono::milliseconds pingedAt{-1};
    // Notes the virtual time at which the first probe and the first ping are seen. The clock is
    // virtual, so the gap can be compared exactly with 25ms. The start value is -1 because 0 is a
    // valid clock reading.
    host.run(engine, [&] {
        if (remote.probes == 1 && probedAt.count() < 0) {
            probedAt = clock.now();
        }
        if (remote.pings == 1) {
            pingedAt = clock.now();
            return true;
        }
        return false;
    });
    EXPECT_EQ(remote.probes, 1);
    EXPECT_EQ(pingedAt - probedAt, 25ms);
}

TEST_F(RunTest, ProgrammerIsLoggedOncePerSerial) {
    remote.place(FakeRemote::Family::g2);
    remote.g2.starts = {0x1000};
    image.keyCounts[remote.g2RemoteId()] = 1;
    startAndRun(RunMode::identification);
    // Same serial as the run before, so the owner is told again but the log gains no record. The
    // fixture's lastSerial, handed to the engine, holds the serial between runs.
    startAndRun(RunMode::identification);
    ASSERT_EQ(owner.identified.size(), 2u);
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0], (std::array<std::uint32_t, 3>{0x0102, 0x0304, 0x0001002A}));
    EXPECT_EQ(lastSerial, 0x0001002Au);
    remote.setSerial(7);
    startAndRun(RunMode::identification);
    EXPECT_EQ(log.records.size(), 2u);
}

TEST_F(RunTest, StartReplacesARunAndHideAbandonsOne) {
    remote.place(FakeRemote::Family::g2);
    image.directError = 0x10200;  // every programming attempt fails and uses up the budget
    engine.start(RunMode::programming, false, &owner);
    // Stops the first run in the middle of its retries with its budget down to 1, so that the
    // check against kRunBudget below can tell a fresh budget from a carried-over one.
    host.run(engine, [&] { return image.directBuilds == 2; });
    EXPECT_EQ(engine.runState().runBudget, 1);

    // The replacement starts at state 0 with a fresh budget; the first run never reports.
    image.directError = 0;
    image.keyCounts[remote.g2RemoteId()] = 3;
    engine.start(RunMode::identification, false, &owner);
    EXPECT_EQ(engine.runState().state, run_state::kConnect);
    EXPECT_EQ(engine.runState().runBudget, kRunBudget);
    EXPECT_EQ(host.display().progressMaximum, 17u);
    // Hiding has to hit a run that is already talking to the remote, hence the wait for
    // kG2ReadCodes.
    host.run(engine, [&] { return engine.runState().state == run_state::kG2ReadCodes; });
    engine.hide();
    EXPECT_FALSE(host.display().visible);
    // No predicate is given, so this returns only because hide left no run to step.
    EXPECT_EQ(host.run(engine), LoopRunHost::LoopEnd::ended);
    EXPECT_TRUE(owner.finished.empty());
    EXPECT_TRUE(owner.identified.empty());
}

TEST_F(RunTest, OwnerMayStartTheNextRunFromItsCallback) {
    remote.place(FakeRemote::Family::g2);
    remote.g2.starts = {0x1000};
    image.keyCounts[remote.g2RemoteId()] = 1;
    // The owner records the result before calling this, so the size reads 1, 2 and then 3: the
    // first two calls start another run and the third does not. One startAndRun therefore covers
    // all three runs, as each new one begins inside the callback of the last.
    owner.then = [&] {
        if (owner.identified.size() < 3) {
            engine.start(RunMode::identification, false, &owner);
        }
    };
    startAndRun(RunMode::identification);
    EXPECT_EQ(owner.identified.size(), 3u);
    EXPECT_FALSE(engine.running());
}

TEST_F(RunTest, RefreshShowsTheCurrentTextsAgain) {
    script->unplug();
    engine.start(RunMode::identification, false, &owner);
    runFor(1s);
    std::vector<RunChange> shown;
    // Installed only after the run has settled, so the list holds just the changes that
    // refreshTexts causes, in their order.
    host.setListener([&](RunChange change, const RunDisplay&) { shown.push_back(change); });
    engine.refreshTexts();
    EXPECT_EQ(shown, (std::vector<RunChange>{RunChange::status, RunChange::alignment}));
    EXPECT_EQ(host.display().status, (StatusLine{false, panel::kTextNotConnected}));
    EXPECT_EQ(host.display().alignmentTextId, panel::kTextNotAligned);
}

TEST_F(RunTest, AnimationsCycleThroughTheirFrames) {
    remote.place(FakeRemote::Family::none);
    engine.start(RunMode::identification, false, &owner);
    EXPECT_EQ(host.display().pressBitmap, 176);
    // Seeded with the first frame because the listener is installed after the start and sees only
    // later changes.
    std::vector<std::int32_t> press{176};
    host.setListener([&](RunChange change, const RunDisplay& display) {
        // A picture change may leave the press bitmap as it was, so only a different value counts
        // as a new frame.
        if (change == RunChange::picture && display.pressBitmap != press.back()) {
            press.push_back(display.pressBitmap);
        }
    });
    runFor(4100ms);
    // Five changes follow the seed within 4100ms: the four frames 176, 174, 175, 173 pass once,
    // then the cycle wraps to 176 and goes on to 174.
    EXPECT_EQ(press, (std::vector<std::int32_t>{176, 174, 175, 173, 176, 174}));
    EXPECT_TRUE(host.timerArmed(RunTimer::spinner));
}

}  // namespace
}  // namespace quorvel::testing
