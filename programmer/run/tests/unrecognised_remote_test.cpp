#include <gtest/gtest.h>

#include "programmer/run/panel_resources.h"
#include "programmer/run/tests/run_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr StatusLine kIdentifying{false, panel::kTextIdentifying};
constexpr StatusLine kNotRecognised{false, panel::kTextNotRecognised};

// A remote whose id the database does not know, left in front of the programmer while the owner starts
// one identification after another, as the main window does.
class UnrecognisedRemoteTest : public RunTest {
  protected:
    UnrecognisedRemoteTest() {
        // The flag is read at each callback, not when the hook is set, so a test can clear restart
        // midway and let the current run be the last.
        owner.then = [this] {
            if (restart)
                engine.start(RunMode::identification, false, &owner);
        };
    }

    // What the status line and the activity icon showed over `time` of the run.
    struct Shown {
        std::vector<StatusLine> statuses;
        std::vector<std::int32_t> activity;
    };
    // Collects each change in the period rather than the final display, so a short flicker back to
    // another status or icon is caught too.
    Shown watch(std::chrono::milliseconds time) {
        Shown shown;
        host.setListener([&](RunChange change, const RunDisplay& display) {
            if (change == RunChange::status)
                shown.statuses.push_back(display.status);
            if (change == RunChange::picture)
                shown.activity.push_back(display.activityBitmap);
        });
        runFor(time);
        // The listener refers to the local variable shown, so it has to be taken off before this
        // function returns.
        host.setListener({});
        return shown;
    }

    bool restart = true;
};

TEST_F(UnrecognisedRemoteTest, SaysSoAndStaysStillWhileTheRemoteLiesThere) {
    placeG1(1, 1);
    engine.start(RunMode::identification, false, &owner);
    ASSERT_TRUE(host.run(engine, [&] { return !owner.identified.empty(); }) == LoopRunHost::LoopEnd::stopped);
    EXPECT_EQ(host.display().status, kNotRecognised);
    EXPECT_FALSE(host.timerArmed(RunTimer::spinner));

    const Shown shown = watch(10s);
    // One identification came before the watch, so at least two more fall within it. This proves
    // that the runs went on while the display stood still.
    EXPECT_GE(owner.identified.size(), 3u);
    EXPECT_EQ(owner.absences, 0);
    for (const StatusLine& status : shown.statuses)
        EXPECT_EQ(status, kNotRecognised);
    for (const std::int32_t bitmap : shown.activity)
        EXPECT_EQ(bitmap, panel::kBitmapIdle);
    // The loop above also passes when no picture change was recorded, so the icon is checked once
    // more by itself.
    EXPECT_EQ(host.display().activityBitmap, panel::kBitmapIdle);
}

TEST_F(UnrecognisedRemoteTest, TakenAwayTheOwnerIsToldOnceAndTheRunIdentifiesAgain) {
    placeG1(1, 1);
    engine.start(RunMode::identification, false, &owner);
    runFor(2s);
    ASSERT_GE(owner.identified.size(), 2u);
    // Read again and again, it sounds once while it lies there.
    EXPECT_EQ(host.display().beeps, 1);

    remote.place(FakeRemote::Family::none);
    runFor(5s);
    EXPECT_EQ(owner.absences, 1);
    EXPECT_EQ(host.display().status, kIdentifying);
    EXPECT_TRUE(host.timerArmed(RunTimer::spinner));

    // Back again: read and not recognised as before.
    const std::size_t before = owner.identified.size();
    placeG1(1, 1);
    runFor(2s);
    EXPECT_GE(owner.identified.size(), before + 2);
    EXPECT_EQ(host.display().status, kNotRecognised);
    EXPECT_EQ(owner.absences, 1);
    EXPECT_EQ(host.display().beeps, 2);

    // Another remote, one the database knows, put in its place at once: the first reading says so.
    image.keyCounts[remote.g1.remoteId] = 2;
    restart = false;
    ASSERT_EQ(runFor(2s), LoopRunHost::LoopEnd::ended);
    EXPECT_EQ(host.display().status, kIdentifying);
    EXPECT_EQ(host.display().beeps, 3);
}

TEST_F(UnrecognisedRemoteTest, OneUnansweredProbeIsNoAbsence) {
    placeG1(1, 1);
    engine.start(RunMode::identification, false, &owner);
    runFor(2s);
    remote.place(FakeRemote::Family::none);
    // Stops one silent round short of the count that makes an absence, the closest the run can
    // come without reporting one.
    host.run(engine, [&] { return engine.runState().silentRounds == kAbsentProbeRounds - 1; });
    placeG1(1, 1);
    runFor(2s);
    EXPECT_EQ(owner.absences, 0);
    EXPECT_EQ(host.display().status, kNotRecognised);
}

TEST_F(UnrecognisedRemoteTest, NoProgrammerCountsAsAbsence) {
    placeG1(1, 1);
    engine.start(RunMode::identification, false, &owner);
    runFor(2s);
    script->unplug();
    runFor(1s);
    EXPECT_EQ(owner.absences, 1);
    EXPECT_EQ(host.display().status, (StatusLine{false, panel::kTextNotConnected}));
    plugProgrammerIn();
    // Stops as soon as probing begins. The unknown remote still lies there, so running on would
    // replace the status with the not recognised one.
    host.run(engine, [&] { return engine.runState().state == run_state::kG1Probe; });
    EXPECT_EQ(host.display().status, kIdentifying);
}

TEST_F(UnrecognisedRemoteTest, G2RemoteKeepsBeingReadWithTheStatusSaid) {
    remote.place(FakeRemote::Family::g2);
    engine.start(RunMode::identification, false, &owner);
    runFor(1s);
    EXPECT_EQ(engine.runState().state, run_state::kG2Identity);
    EXPECT_EQ(host.display().status, kNotRecognised);
    EXPECT_FALSE(host.timerArmed(RunTimer::spinner));
    EXPECT_EQ(host.display().activityBitmap, panel::kBitmapIdle);
    // Unlike the G1 cases, the owner gets no identification here: the run itself stays in its
    // identity state and keeps the status up.
    EXPECT_TRUE(owner.identified.empty());
}

}  // namespace
}  // namespace quorvel::testing
