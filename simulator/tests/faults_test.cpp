/*
 * Checks how faults of the simulated link show at the programmer's client, as error codes of the
 * device calls or as raw transfer results. startWith() puts the faults into a built-in profile and
 * starts a simulator on it, and probes() then collects the results of G1 probes in order. Frames
 * to the remote count from 0, so the expected lists hold only if no other frame was sent before
 * the probes. The late-reply test builds a backend of its own and uses its handle directly,
 * because it has to choose the time-out of each read.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>

#include "programmer/programmer_errors.h"
#include "simulator/tests/simulator_fixture.h"

namespace quorvel::testing {
namespace {

class FaultTest : public SimulatorTest {
  protected:
    // May be called several times in one test; the frame count is expected to begin at 0 again
    // each time.
    void startWith(const SimulatorFaults& faults, const std::string& name = "g1") {
        SimulatorProfile profile = profileNamed(name);
        profile.faults = faults;
        start(profile);
    }
    std::vector<ErrorCode> probes(int count) {
        std::vector<ErrorCode> results;
        for (int i = 0; i < count; ++i)
            results.push_back(device->g1Probe());
        return results;
    }
};

TEST_F(FaultTest, AnAbsentRemoteIsHeardAsNoAnswer) {
    struct Case {
        const char* what;
        SimulatorFaults faults;
        std::vector<ErrorCode> expected;
    };
    // Each result stands for one frame. A probe told that the remote did not answer is not sent
    // again, or absentFor = 2 would not fail exactly two probes.
    const std::vector<Case> cases{
        {"absent for the first two frames", {.absentFor = 2}, {kIrNoRemoteAnswer, kIrNoRemoteAnswer, 0, 0}},
        {"gone from frame 3 on", {.absentFrom = 3}, {0, 0, 0, kIrNoRemoteAnswer}},
        {"every reply dropped",
         {.dropRate = 1},
         {kIrNoRemoteAnswer, kIrNoRemoteAnswer, kIrNoRemoteAnswer, kIrNoRemoteAnswer}},
        {"every reply corrupted", {.corruptRate = 1}, {kIrChecksum, kIrChecksum, kIrChecksum, kIrChecksum}},
    };
    for (const Case& c : cases) {
        startWith(c.faults);
        EXPECT_EQ(probes(4), c.expected) << c.what;
    }
}

TEST_F(FaultTest, RemotesInTurnAnswerForTheirFramesOnly) {
    SimulatorProfile profile;
    std::string detail;
    ASSERT_EQ(parseProfile(R"({"base": "g1", "sequence": [{"frames": 2, "codes": [5]}, {"away": 2},
                                {"frames": 2, "dropRate": 1}, {"codes": [6]}]})",
                           "turns", profile, detail),
              0u)
        << detail;
    start(profile);
    EXPECT_EQ(simulator->remote().codes()[0], 5u);
    // The first remote has frames 0 and 1, nothing is in front for 2 and 3, the second remote
    // loses its replies to 4 and 5, and the last one begins at 6. A gap and a dropped reply give
    // the same code.
    EXPECT_EQ(probes(8), (std::vector<ErrorCode>{0, 0, kIrNoRemoteAnswer, kIrNoRemoteAnswer, kIrNoRemoteAnswer,
                                                 kIrNoRemoteAnswer, 0, 0}));
    // The last one is a remote of its own, with its own factory contents, and it stays.
    EXPECT_EQ(simulator->remote().codes()[0], 6u);
    EXPECT_EQ(probes(50), std::vector<ErrorCode>(50, 0));
}

TEST_F(FaultTest, TheProgrammerStillAnswersForAnAbsentRemote) {
    startWith({.absentFor = 100});
    std::uint16_t high = 0, low = 0;
    std::uint32_t serial = 0;
    // The version is the programmer's own answer and needs no remote. The ping does need one, and
    // reports its absence as an unexpected reply where g1Probe() gives kIrNoRemoteAnswer.
    EXPECT_EQ(device->queryVersion(high, low, serial), 0u);
    EXPECT_EQ(device->g2Ping(), kIrUnexpectedReply);
}

TEST_F(FaultTest, CorruptedG2RepliesFailTheirChecks) {
    startWith({.corruptRate = 1}, "g2");
    // For the G2 calls a changed byte comes out as an unexpected reply, not as the kIrChecksum of
    // g1Probe().
    EXPECT_EQ(device->g2Ping(), kIrUnexpectedReply);
    std::uint8_t id0 = 0, id1 = 0;
    std::uint32_t remoteId = 0;
    EXPECT_EQ(device->g2ReadIdentity(id0, id1, remoteId, nullptr, nullptr, nullptr), kIrUnexpectedReply);
}

TEST_F(FaultTest, AnUnpluggedProgrammerFailsTransfersAndIsNotFoundAgain) {
    startWith({.unplugAfter = 2});
    EXPECT_EQ(device->g1Probe(), 0u);
    EXPECT_EQ(device->g1Probe(), 0u);
    // The third report pulls the plug. The probe returns a general code, and lastTransfer() tells
    // that it was the write that failed.
    EXPECT_EQ(device->g1Probe(), kIrUnexpectedReply);
    EXPECT_EQ(device->lastTransfer(), kIrWriteFailed);
    EXPECT_EQ(device->port().reconnect(build::kProgrammerProductId, build::kProgrammerProductId),
              kIrNoProgrammer);
    // Reconnecting has to bring a new handle, since the old one still carries the generation from
    // before the unplug.
    simulator->plugIn();
    EXPECT_EQ(device->port().reconnect(build::kProgrammerProductId, build::kProgrammerProductId), 0u);
}

TEST_F(FaultTest, AProgrammerThatNeverAnswersTimesOutEveryTry) {
    startWith({.silent = true});
    EXPECT_EQ(device->g1Probe(), kIrUnexpectedReply);
    EXPECT_EQ(device->lastTransfer(), kIrReadFailed);
    // Reports without a reply are counted too, which makes the retries visible. The count is
    // checked before queryVersion() sends reports of its own.
    EXPECT_EQ(simulator->reportsTaken(), 3u) << "the probe was sent three times";
    std::uint16_t high = 0, low = 0;
    std::uint32_t serial = 0;
    EXPECT_EQ(device->queryVersion(high, low, serial), kIrUnexpectedReply);
    EXPECT_EQ(device->lastTransfer(), kIrReadFailed);
}

TEST_F(FaultTest, ALateReplyComesAfterTheReadThatWaitedForIt) {
    SimulatorProfile profile = profileNamed("g1");
    profile.faults.lateRate = 1;
    SimulatorBackend backend(profile);
    const std::unique_ptr<HidDevice> handle = backend.open(SimulatorBackend::kDevicePath);
    ASSERT_NE(handle, nullptr);
    std::array<std::uint8_t, SimulatedProgrammer::kInputReportLength> report{};
    const auto read = [&](std::chrono::milliseconds timeout) {
        // Overwrites the previous contents, so the checks on single bytes cannot pass on what an
        // earlier read left behind.
        report.fill(0xEE);
        return handle->read(report, timeout);
    };
    using namespace std::chrono_literals;
    ASSERT_EQ(handle->write(remoteFrame(g1Frame(0x51, {})), 100ms), HidTransfer::completed);
    // None of these reads takes real time; the time-out only decides whether the late reply is
    // released.
    EXPECT_EQ(read(0ms), HidTransfer::timedOut) << "not there yet";
    EXPECT_EQ(read(200ms), HidTransfer::timedOut) << "not within the read window";
    ASSERT_EQ(read(0ms), HidTransfer::completed) << "waiting now";
    EXPECT_EQ(report[1], 'a');
    EXPECT_EQ(report[3], 0x57);
    EXPECT_EQ(read(200ms), HidTransfer::timedOut);

    // The programmer's own answer is never late.
    Bytes version{0x00, 0x01, 0x00};
    version.resize(35, 0);
    ASSERT_EQ(handle->write(version, 100ms), HidTransfer::completed);
    ASSERT_EQ(read(200ms), HidTransfer::completed);
    EXPECT_EQ(report[1], 'B');
}

TEST_F(FaultTest, FaultsRepeatWithTheSeedAndChangeWithIt) {
    const auto run = [&](std::uint64_t seed) {
        startWith({.dropRate = 0.3, .corruptRate = 0.2, .seed = seed});
        return probes(40);
    };
    // The draws depend on the seed alone, so comparing the runs of two fixed seeds cannot fail by
    // chance.
    const auto first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
    const auto count = [&](ErrorCode code) { return std::count(first.begin(), first.end(), code); };
    // All three outcomes must occur in the run; two lists of nothing but successes would be equal
    // as well and show nothing about the faults.
    EXPECT_GT(count(0), 0);
    EXPECT_GT(count(kIrNoRemoteAnswer), 0);
    EXPECT_GT(count(kIrChecksum), 0);
}

}  // namespace
}  // namespace quorvel::testing
