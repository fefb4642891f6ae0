/*
 * Checks the log dump command against logs written by EventLog itself, plus raw bytes appended to
 * stand for records it would not write. The dump runs in a child process on the finished file and
 * is compared as JSON and as text. Other tests cover finding the log without a path and a log that
 * is missing or unreadable.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/tests/temp_directory.h"
#include "tools/tests/qvl_runner.h"
#include "update/event_log.h"

namespace quorvel::testing {
namespace {

TEST(LogCommand, DumpsEveryRecordAndGoesOnPastUnknownOnes) {
    TempDirectory directory;
    const auto file = directory / "log.dat";
    // The fixed clock makes the time and utc fields exact values.
    EventLog log(file, [] { return 1766068473u; });  // 2025-12-18T14:34:33Z
    log.start(42, kLogProgramVersion, 0x20251201);
    log.identify(0, {7, 5, 0x33440124, 0xFFFFFFFF}, {1, 2, 3, -1, -1, -1, -1, -1});
    // A tag is stored low byte first, here 0x12340004, and its low half is the number of bytes
    // that follow. The reader needs that length to step over a kind it does not know.
    const std::uint8_t unknown[] = {0x04, 0x00, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00};
    log.append(unknown);
    log.updateError(0x6274D);
    // Tag 0x1ED20010 announces 16 bytes but one follows. This has to be the last append, since
    // later bytes would be taken as the rest of this record.
    const std::uint8_t cut[] = {0x10, 0x00, 0xD2, 0x1E, 0x01};
    log.append(cut);

    const auto result = runQvl({"--json", "log", "dump", file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto records = nlohmann::json::parse(result.out)["records"];
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["kind"], "start");
    // The low half 0x10 covers the time and three words, 4 + 12 = 16 bytes.
    EXPECT_EQ(records[0]["tag"], 0x47FE0010);
    EXPECT_EQ(records[0]["time"], 1766068473u);
    EXPECT_EQ(records[0]["utc"], "2025-12-18T14:34:33Z");
    EXPECT_EQ(records[0]["words"], nlohmann::json({42, 0x05010002, 0x20251201}));
    EXPECT_FALSE(records[0].contains("codes"));
    EXPECT_EQ(records[1]["kind"], "identify");
    EXPECT_EQ(records[1]["words"], nlohmann::json({0, 7, 5, 0x33440124, 0xFFFFFFFFu}));
    EXPECT_EQ(records[1]["codes"].size(), 8u);
    // JSON shows the -1 of an unused code as its unsigned 32-bit value; the text form below keeps
    // -1.
    EXPECT_EQ(records[1]["codes"][3], 0xFFFFFFFFu);
    EXPECT_EQ(records[2]["kind"], "unknown");
    EXPECT_EQ(records[2]["tag"], 0x12340004);
    EXPECT_EQ(records[3]["kind"], "updateError");
    EXPECT_EQ(records[3]["words"], nlohmann::json({0x6274D}));
    EXPECT_EQ(records[4]["kind"], "exit");
    EXPECT_EQ(records[4]["cutOff"], true);

    const auto text = runQvl({"log", "dump", file.string()});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("start\t0x47fe0010\t2025-12-18T14:34:33Z 0x2a 0x5010002 0x20251201\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("codes 1 2 3 -1 -1 -1 -1 -1"), std::string::npos);
    EXPECT_NE(text.out.find("(unknown record)"), std::string::npos);
    EXPECT_NE(text.out.find("(cut off at the end of the file)"), std::string::npos);
}

// The first run must come before the log is created, so that it meets no file. Setting
// XDG_DATA_HOME keeps both runs away from the user's own data directory.
TEST(LogCommand, DefaultsToTheProgramsLogAndReportsAMissingOne) {
    TempDirectory directory;
    const std::vector<std::string> environment = {"XDG_DATA_HOME=" + (directory / "data").string()};
    // A program directory without Data of its own keeps its files in the per-user data directory.
    const std::string program = "--program-dir=" + (directory / "bin").string();
    const auto missing = runQvl({program, "log", "dump"}, environment);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("error 0x40102"), std::string::npos);

    EventLog log(directory / "data" / "quorvel" / "Data" / "log.dat");
    // The directory has to exist before the first record is written.
    std::filesystem::create_directories(log.file().parent_path());
    log.exit(1, 2, 3);
    const auto result = runQvl({program, "--json", "log", "dump"}, environment);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["records"][0]["words"], nlohmann::json({1, 2, 3}));
}

// A directory stands in the log's place. Unlike a file without read permission, it cannot be read
// as a file by root either, so the test gives the same result for any user.
TEST(LogCommand, ALogThatCannotBeReadIsReported) {
    TempDirectory directory;
    std::filesystem::create_directories(directory / "log.dat");
    const auto result = runQvl({"log", "dump", (directory / "log.dat").string()});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("error 0x40102"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace quorvel::testing
