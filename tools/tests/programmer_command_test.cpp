/*
 * Checks the programmer commands both on the machine's real HID layer and against a simulated
 * programmer. The environment passed to each child decides which one is used: an empty
 * QUORVEL_SIMULATOR for the real layer, or the path of a profile written just before. The tests on
 * the real layer first ask whether a programmer is attached, because that differs between
 * machines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

// The platform's own HID layer, whatever the calling environment names.
const std::vector<std::string> kNoSimulator{"QUORVEL_SIMULATOR="};

// Whether `qvl programmer list` sees a programmer on this machine; the version check needs none.
bool programmerPresent() {
    // Uses EXPECT, since gtest's ASSERT macros do not work in a function returning bool. Output
    // that is not JSON makes parse throw, which fails the calling test.
    const auto result = runQvl({"programmer", "list", "--json"}, kNoSimulator);
    EXPECT_EQ(result.status, 0) << result.err;
    const auto listing = nlohmann::json::parse(result.out);
    EXPECT_TRUE(listing["devices"].is_array());
    for (const auto& device : listing["devices"]) {
        EXPECT_TRUE(device.contains("path") && device.contains("vendorId") && device.contains("productId"));
    }
    return listing["matches"].get<bool>();
}

// Can only be checked with no programmer attached, so it is skipped otherwise. The same error
// appears on standard error in text form and as an object on standard output with --json.
TEST(ProgrammerCommand, VersionWithoutAProgrammerReportsNoProgrammer) {
    if (programmerPresent()) {
        GTEST_SKIP() << "a programmer is attached";
    }
    const auto text = runQvl({"programmer", "version"}, kNoSimulator);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "error 0x10001: Ir error (10001)\n");

    const auto json = runQvl({"programmer", "version", "--json"}, kNoSimulator);
    EXPECT_EQ(json.status, 1);
    const auto error = nlohmann::json::parse(json.out);
    EXPECT_EQ(error["error"], 0x10001);
    EXPECT_EQ(error["message"], "Ir error (10001)");
}

TEST(ProgrammerCommand, ListSaysWhetherAProgrammerIsPresent) {
    const bool present = programmerPresent();
    const auto result = runQvl({"programmer", "list"}, kNoSimulator);
    EXPECT_EQ(result.status, 0);
    // The expected sentence follows from the JSON listing, so the test holds on machines with and
    // without a programmer.
    const std::string last = present ? "A programmer is present.\n" : "No programmer is present.\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(result.out.size(), last.size());
    EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
}

// A simulated programmer named by QUORVEL_SIMULATOR, its state kept in a scratch directory.
std::vector<std::string> simulatorEnvironment(const std::string& profileJson) {
    // CTest runs the tests of this program in parallel processes: each writes its profile in its own place.
    const auto directory =
        std::filesystem::path(::testing::TempDir()) / ("qvl_programmer_command_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const auto profile = directory / "programmer.json";
    // The stream is a temporary and closes at the end of this statement, so the profile is
    // completely written before a child reads it. A later call in the same process overwrites it.
    std::ofstream(profile) << profileJson;
    return {"QUORVEL_SIMULATOR=" + profile.string(), "XDG_STATE_HOME=" + (directory / "state").string()};
}

// The profile gives plain decimal numbers whose bytes form the printed line. 258 is 0x0102 and 772
// is 0x0304, together 1.2.3.4. 65578 is 0x1002A, high half 1 and low half 0x2A = 42, printed as
// 1.42.
TEST(ProgrammerCommand, VersionOfASimulatedProgrammer) {
    const auto environment = simulatorEnvironment(
        R"({"name": "version-test", "family": "G1", "programmer": {"versionHigh": 258, "versionLow": 772, "serial": 65578}})");
    const auto text = runQvl({"programmer", "version"}, environment);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "Programmer v. 1.2.3.4 sn. 1.42\n");

    const auto json = runQvl({"programmer", "version", "--json"}, environment);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto version = nlohmann::json::parse(json.out);
    EXPECT_EQ(version["versionHigh"], 0x0102);
    EXPECT_EQ(version["versionLow"], 0x0304);
    EXPECT_EQ(version["serial"], 0x1002A);
    EXPECT_EQ(version["line"], "Programmer v. 1.2.3.4 sn. 1.42");

    const auto listing = nlohmann::json::parse(runQvl({"programmer", "list", "--json"}, environment).out);
    EXPECT_TRUE(listing["matches"]);
    ASSERT_EQ(listing["devices"].size(), 1u);
    EXPECT_EQ(listing["devices"][0]["reportLengths"], (nlohmann::json{{"input", 20}, {"output", 35}}));
}

// A programmer that is present but silent gives 0x10006, distinct from the 0x10001 of no
// programmer at all.
TEST(ProgrammerCommand, AProgrammerThatNeverAnswersIsReportedByTheTransfer) {
    const auto environment =
        simulatorEnvironment(R"({"name": "silent-test", "family": "G1", "faults": {"silent": true}})");
    const auto text = runQvl({"programmer", "version"}, environment);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "error 0x10006: Ir error (10006)\n");
}

// A bad profile must end in an error naming it, not in a quiet return to the real HID layer.
TEST(ProgrammerCommand, ASimulatorThatCannotBeSetUpIsAnError) {
    const auto result = runQvl({"programmer", "version"}, {"QUORVEL_SIMULATOR=no-such-profile"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no-such-profile"), std::string::npos) << result.err;
}

TEST(ProgrammerCommand, ProgrammerNeedsASubcommand) {
    EXPECT_EQ(runQvl({"programmer"}).status, 2);
}

}  // namespace
}  // namespace quorvel::testing
