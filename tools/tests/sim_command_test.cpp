/*
 * Checks the commands that stand in for real data and hardware: db sample, which writes a sample
 * database, and the simulated remotes behind programmer and sim. Each test gets a scratch
 * directory as its state directory, so a remote's saved state passes from one qvl call to the next
 * within a test and is gone afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

class SimCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random number keeps tests that run at the same time in separate directories.
        directory = std::filesystem::temp_directory_path() /
                    ("quorvel-simcmd-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    QvlResult qvl(const std::vector<std::string>& args, const std::string& simulator = "") {
        return runQvl(args, {"XDG_STATE_HOME=" + directory.string(), "QUORVEL_SIMULATOR=" + simulator});
    }

    std::filesystem::path directory;
};

TEST_F(SimCommandTest, SampleWritesADatabaseWithTheSampleRemotes) {
    const std::string db = (directory / "db.dat").string();
    const auto written = qvl({"--json", "db", "sample", "-o", db, "--models", "500", "--seed", "2"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(nlohmann::json::parse(written.out)["models"], 500);

    const auto remotes = qvl({"--json", "remotes", "--db", db});
    ASSERT_EQ(remotes.status, 0) << remotes.err;
    std::vector<std::uint32_t> ids;
    const auto listing = nlohmann::json::parse(remotes.out);
    // The ids are collected in listing order, so the comparison pins the order of the remotes as
    // well as their number.
    for (const auto& remote : listing["remotes"])
        ids.push_back(remote["remoteId"]);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x47310104, 0x47310102, 0x47310106, 0x33440103, 0x33440216,
                                               0x33440124}));

    EXPECT_EQ(qvl({"db", "sample"}).status, 2) << "the output file is required";
    EXPECT_EQ(qvl({"db", "sample", "-o", db, "--models", "-1"}).status, 2) << "not four billion models";
    // Nothing can be created below /proc, even by root. The arguments are fine here, so this is
    // status 1 and not 2.
    EXPECT_EQ(qvl({"db", "sample", "-o", "/proc/quorvel/db.dat"}).status, 1);
}

TEST_F(SimCommandTest, TheProgrammerAnswersThroughTheSimulatorNamed) {
    const auto version = qvl({"--json", "programmer", "version"}, "g1");
    ASSERT_EQ(version.status, 0) << version.err;
    const auto reply = nlohmann::json::parse(version.out);
    EXPECT_EQ(reply["line"], "Programmer v. 1.2.3.4 sn. 1.42");

    // An unknown profile has to fail by name rather than fall back to another one.
    const auto unknown = qvl({"programmer", "version"}, "no-such-profile");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no-such-profile"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("error 0xc0701"), std::string::npos) << unknown.err;
}

TEST_F(SimCommandTest, ResetGivesADamagedRemoteItsFactoryContents) {
    // The state file is named after its profile, so g2 in the commands below meets this damaged
    // file.
    const auto state = directory / "quorvel" / "simulator" / "g2.state";
    std::filesystem::create_directories(state.parent_path());
    std::ofstream(state) << "not a saved remote";

    EXPECT_EQ(qvl({"sim", "show", "g2"}).status, 1);
    EXPECT_EQ(qvl({"programmer", "version"}, "g2").status, 1) << "a damaged remote is not used";
    // Reset has to work without reading the old state, because show and programmer both fail on
    // it.
    const auto reset = qvl({"--json", "sim", "reset", "g2"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(nlohmann::json::parse(reset.out)["reset"][0]["removed"], true);
    EXPECT_FALSE(std::filesystem::exists(state));

    // With no profile argument, show takes the one named in QUORVEL_SIMULATOR. The state file is
    // gone, so these are factory contents: -1 in all eight places.
    const auto show = qvl({"--json", "sim", "show"}, "g2");
    ASSERT_EQ(show.status, 0) << show.err;
    const auto held = nlohmann::json::parse(show.out);
    EXPECT_EQ(held["profile"], "g2");
    EXPECT_EQ(held["remoteId"], 0x33440103);
    EXPECT_EQ(held["codes"], nlohmann::json({-1, -1, -1, -1, -1, -1, -1, -1}));
}

}  // namespace
}  // namespace quorvel::testing
