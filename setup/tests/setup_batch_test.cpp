#include "setup/setup_batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "programmer/run/panel_resources.h"
#include "programmer/run/run_errors.h"
#include "setup/setup_errors.h"
#include "setup/tests/station_fixture.h"
#include "update/event_log.h"

namespace quorvel::testing {
namespace {

// Frames to the remote that identifying and programming one QX-3 Lite take, with room to spare, and a gap
// longer than the probes that tell an empty programmer.
constexpr std::uint64_t kInFront = 600;
constexpr std::uint64_t kAway = 40;

class SetupBatchTest : public StationTest {
  protected:
    RemoteSetup setupFor(std::uint32_t remoteId) { return makeSetup(app->database, remoteId, kModels); }

    // Three fresh QX-3 Lite remotes in turn; the second one's link corrupts that share of its replies.
    static SimulatorProfile threeRemotes(double corruptRate = 0.12) {
        SimulatorProfile simulated = profile("g2");
        const RemoteCodes factory = simulated.factoryCodes;
        simulated.sequence = {{0, kInFront, 0, 0, factory},
                              {kInFront + kAway, 2 * kInFront + kAway, 0, corruptRate, factory},
                              {2 * (kInFront + kAway), UINT64_MAX, 0, 0, factory}};
        return simulated;
    }

    void stopAfterTheFirst(bool duringRun);
};

TEST_F(SetupBatchTest, ThreeRemotesOneAfterAnotherWithTheFailedOneCounted) {
    place(threeRemotes());
    const RemoteSetup setup = setupFor(kQx3);
    SetupBatch batch(*station, setup, false);
    std::vector<BatchRun> lines;
    const BatchSummary summary = batch.run(3, [&](const BatchRun& run) { lines.push_back(run); });

    ASSERT_EQ(lines.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].count, i + 1);
        EXPECT_EQ(lines[i].identity[2], kQx3);
        EXPECT_TRUE(lines[i].ran);
        EXPECT_GT(lines[i].duration.count(), 0);
    }
    EXPECT_EQ(lines[0].result, kSuccess);
    EXPECT_NE(lines[1].result, kSuccess);
    EXPECT_EQ(lines[2].result, kSuccess);
    EXPECT_EQ(summary.programmed, 2u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.errors, (std::map<ErrorCode, std::uint32_t>{{lines[1].result, 1}}));
    EXPECT_FALSE(summary.interrupted);

    // The last remote holds the setup; each was one remote of its own.
    EXPECT_EQ(simulator->remote().codes(), setup.codes());
    EXPECT_GT(simulator->programmer().remoteFrames(), 2 * (kInFront + kAway));
    // Logged as the main window logs: one identification and one programming run per remote, the
    // programmer once, and Prog counting the two that were programmed.
    const auto records = logRecords();
    EXPECT_EQ(records.at(kIdentifyRecord), 3);
    EXPECT_EQ(records.at(kProgrammingRecord), 3);
    EXPECT_EQ(records.at(kProgrammerRecord), 1);
    EXPECT_EQ(app->settings.prog, 2);
    SettingsStore stored(directory / "settings.json");
    Settings saved;
    saved.load(stored, {});
    EXPECT_EQ(saved.prog, 2);
}

TEST_F(SetupBatchTest, ARemoteOfAnotherModelIsRefusedWithNothingWritten) {
    place(profile("g2"));
    const RemoteCodes before = simulator->remote().codes();
    const RemoteSetup setup = setupFor(kQx6);
    SetupBatch batch(*station, setup, false);
    BatchRun run;
    ASSERT_EQ(batch.programOne(run, false), StationEnd::finished);
    EXPECT_EQ(run.result, kSetupOtherRemote);
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(run.identity[2], kQx3);
    EXPECT_EQ(simulator->remote().codes(), before);
    EXPECT_FALSE(logRecords().contains(kProgrammingRecord));

    // A remote swapped in after the check: the run's own build refuses it before the first write.
    const StationRun programmed = station->program(kModels, kQx6, false);
    ASSERT_EQ(programmed.end, StationEnd::finished);
    EXPECT_EQ(programmed.result, kSetupOtherRemote);
    EXPECT_EQ(simulator->remote().codes(), before);
    EXPECT_EQ(app->settings.prog, 0);
}

TEST_F(SetupBatchTest, ARemoteTakenAwayDuringItsRunFailsAndTheNextHasARunOfItsOwn) {
    SimulatorProfile simulated = profile("g2");
    // Long enough to be identified and to begin, not to be programmed.
    simulated.sequence = {{0, 60, 0, 0, simulated.factoryCodes},
                          {60 + kAway, UINT64_MAX, 0, 0, simulated.factoryCodes}};
    place(simulated);
    const RemoteSetup setup = setupFor(kQx3);
    SetupBatch batch(*station, setup, false);
    std::vector<BatchRun> lines;
    const BatchSummary summary = batch.run(2, [&](const BatchRun& run) { lines.push_back(run); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].result, kSetupRemoteGone);
    EXPECT_EQ(lines[1].result, kSuccess);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(simulator->remote().codes(), setup.codes());
}

// Stops the batch after its first remote: while it waits for that remote to be taken away, or during the
// second remote's run.
void SetupBatchTest::stopAfterTheFirst(bool duringRun) {
    place(duringRun ? threeRemotes(0) : profile("g2"));
    const RemoteSetup setup = setupFor(kQx3);
    int lines = 0;
    std::chrono::milliseconds lineTime{0};
    station->setStopRequest([&] {
        if (lines != 1)
            return false;
        const RunDisplay& display = station->host().display();
        if (duringRun)
            return display.status == StatusLine{false, panel::kTextProgramming} &&
                   display.progressPosition > 3;
        return clock.now() > lineTime + std::chrono::seconds(10);
    });
    SetupBatch batch(*station, setup, false);
    const BatchSummary summary = batch.run(0, [&](const BatchRun&) {
        ++lines;
        lineTime = clock.now();
    });
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(summary.programmed, 1u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(summary.interrupted, duringRun);
    // An abandoned run is not logged, as a hidden panel reports nothing.
    EXPECT_EQ(logRecords().at(kProgrammingRecord), 1);
}

TEST_F(SetupBatchTest, AStopWhileWaitingEndsTheBatchWithItsSummary) {
    stopAfterTheFirst(false);
}

TEST_F(SetupBatchTest, AStopDuringARunEndsTheBatchAndSaysSo) {
    stopAfterTheFirst(true);
}

TEST_F(SetupBatchTest, ARemoteLeftInFrontIsNotTakenForTheNext) {
    place(profile("g2"));
    const std::chrono::milliseconds until = std::chrono::seconds(20);
    station->setStopRequest([&] { return clock.now() > until; });
    EXPECT_EQ(station->waitUntilAway(), StationEnd::stopped);
    // Watched by identification runs again and again, none of them logged.
    EXPECT_FALSE(logRecords().contains(kIdentifyRecord));
}

TEST_F(SetupBatchTest, WaitingForARemoteToBeTakenAwayHasItsOwnLimit) {
    place(profile("g2"));
    const std::chrono::milliseconds start = clock.now();
    EXPECT_EQ(station->waitUntilAway(std::chrono::seconds(20)), StationEnd::timedOut);
    EXPECT_GE(clock.now() - start, std::chrono::seconds(20));
    EXPECT_LT(clock.now() - start, std::chrono::seconds(25));
}

// A remote left in front after its run fails the batch's next step with the time-out, and the batch ends.
TEST_F(SetupBatchTest, ARemoteNeverTakenAwayEndsTheBatchWithAFailedStep) {
    place(profile("g2"));
    const RemoteSetup setup = setupFor(kQx3);
    SetupBatch batch(*station, setup, false);
    std::vector<BatchRun> lines;
    const BatchSummary summary = batch.run(
        0, [&](const BatchRun& run) { lines.push_back(run); }, std::chrono::seconds(60));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].result, kSuccess);
    EXPECT_FALSE(lines[0].notTakenAway);
    EXPECT_EQ(lines[1].count, 2u);
    EXPECT_EQ(lines[1].result, kRunTimedOut);
    EXPECT_TRUE(lines[1].notTakenAway);
    EXPECT_FALSE(lines[1].ran);
    EXPECT_GE(lines[1].duration, std::chrono::seconds(60));
    EXPECT_EQ(summary.programmed, 1u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.errors, (std::map<ErrorCode, std::uint32_t>{{kRunTimedOut, 1}}));
}

}  // namespace
}  // namespace quorvel::testing
