/*
 * Runs the identify and program commands from start to finish against the simulator and checks
 * their reports, exit status and the log and settings they leave. The fixture's base class
 * supplies the runner, the database and a scratch directory. Several runs within one test build on
 * each other through the state kept between child processes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/tests/simulated_qvl_test.h"

namespace quorvel::testing {
namespace {

// qvl identify and qvl program against the simulator. G2 remotes keep these runs short in real time.
class RunCommandsTest : public SimulatedQvlTest {};

// Identifies, programs and identifies again. The last run shows that the simulated remote kept the
// codes, because each command is a process of its own and shares no memory with the others.
TEST_F(RunCommandsTest, IdentifyProgramIdentifyOverTheSimulator) {
    const auto before = qvl({"--json", "identify", "--db", database(), "--timeout", "60"});
    ASSERT_EQ(before.status, 0) << before.err;
    const auto identified = nlohmann::json::parse(before.out);
    EXPECT_TRUE(identified["found"]);
    EXPECT_EQ(identified["remoteName"], "QX-3 Lite");
    EXPECT_EQ(identified["keyCount"], 3);
    EXPECT_EQ(identified["keyNames"].size(), 3u);
    // An unset id is reported as the unsigned form of -1.
    EXPECT_EQ(identified["id3"], 0xFFFFFFFFu);
    ASSERT_EQ(identified["codes"].size(), 8u);
    for (const auto& key : {"id0", "id1", "remoteId"}) {
        EXPECT_TRUE(identified[key].is_number()) << key;
    }

    const auto programmed =
        qvl({"--json", "program", "--db", database(), "--models", "10000,-1,10001", "--timeout", "60"});
    ASSERT_EQ(programmed.status, 0) << programmed.err;
    const auto result = nlohmann::json::parse(programmed.out);
    EXPECT_EQ(result["result"], 0);
    EXPECT_EQ(result["message"], "Remote programmed successfully");
    EXPECT_EQ(result["remoteId"], identified["remoteId"]);

    const auto after = qvl({"--json", "identify", "--db", database(), "--timeout", "60"});
    ASSERT_EQ(after.status, 0) << after.err;
    const auto codes = nlohmann::json::parse(after.out)["codes"];
    // The codes keep the places given to --models: 10000, then -1 as 0xFFFFFFFF for the place left
    // empty, then 10001.
    EXPECT_EQ(codes[0], 10000);
    EXPECT_EQ(codes[1], 0xFFFFFFFFu);
    EXPECT_EQ(codes[2], 10001);

    // The main window's records, and the successful run counted in Prog.
    const auto log = qvl({"log", "dump"});
    ASSERT_EQ(log.status, 0) << log.err;
    EXPECT_NE(log.out.find("programming"), std::string::npos);
    EXPECT_NE(log.out.find("identify"), std::string::npos);
    EXPECT_NE(log.out.find("programmer"), std::string::npos);
    const auto settings = qvl({"--json", "settings", "show"});
    ASSERT_EQ(settings.status, 0) << settings.err;
    // Two identify runs and one programming run leave the count at 1, so identifying does not add
    // to it.
    EXPECT_NE(settings.out.find("\"Prog\": 1"), std::string::npos) << settings.out;
}

// The same failing run is made twice, since the text form puts the error on standard error and the
// JSON form puts result and message on standard output. Both exit with 1.
TEST_F(RunCommandsTest, AFailedProgrammingRunExitsWithItsError) {
    // A model id the catalogue does not have: the image build fails on every try.
    const auto text = qvl({"program", "--db", database(), "--models", "0x7FFFFFF0", "--timeout", "60"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("error 0x"), std::string::npos) << text.err;
    const auto json =
        qvl({"--json", "program", "--db", database(), "--models", "0x7FFFFFF0", "--timeout", "60"});
    EXPECT_EQ(json.status, 1);
    const auto result = nlohmann::json::parse(json.out);
    EXPECT_NE(result["result"], 0);
    EXPECT_TRUE(result["message"].is_string());
}

TEST_F(RunCommandsTest, ARemoteThatNeverAnswersEndsAtTheTimeOut) {
    const auto profile = directory() / "absent.json";
    // 4294967295 is the largest 32-bit unsigned value, so the remote stays absent far beyond the
    // time-out of 0.5, and the run can end only through the time-out.
    std::ofstream(profile) << R"({"base": "g2", "name": "absent", "faults": {"absentFor": 4294967295}})";
    const auto result = qvl({"identify", "--db", database(), "--timeout", "0.5"}, profile.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("error 0x130005"), std::string::npos) << result.err;
}

TEST_F(RunCommandsTest, ModelListsOutsideOneToEightIdsAreUsageErrors) {
    // An empty list, nine ids where eight is the limit, and an entry that is not a number. Each
    // exits with 2, the status for usage errors, not the 1 of a failed run.
    for (const std::string models : {"", "1,2,3,4,5,6,7,8,9", "12,abc"}) {
        SCOPED_TRACE(models);
        EXPECT_EQ(qvl({"program", "--db", database(), "--models", models}).status, 2);
    }
}

}  // namespace
}  // namespace quorvel::testing
