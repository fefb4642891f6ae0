#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {

// qvl against the simulator, with a sample database (400 models) made once per test program and every
// per-user file, the state of the simulated remotes included, in a scratch directory of each test's own.
// CTest runs each test in a process of its own, several at once.
class SimulatedQvlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        directory() =
            std::filesystem::path(::testing::TempDir()) / ("qvl_simulated_" + std::to_string(getpid()));
        std::filesystem::remove_all(directory());
        std::filesystem::create_directories(directory());
        const auto made = runQvl({"db", "sample", "-o", database(), "--models", "400"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(directory()); }

    static std::filesystem::path& directory() {
        static std::filesystem::path path;
        return path;
    }
    static std::string database() { return (directory() / "db.dat").string(); }

    std::filesystem::path home() const {
        return directory() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // A file in the test's own directory.
    std::string file(const std::string& name) const {
        std::filesystem::create_directories(home());
        return (home() / name).string();
    }

    // The program's own directory is a scratch one too, so its Data (event log) is this test's alone.
    QvlResult qvl(std::vector<std::string> args, const std::string& simulator = "g2",
                  bool terminal = false) const {
        args.insert(args.begin(), "--program-dir=" + (home() / "program").string());
        return runQvl(
            args,
            {"QUORVEL_SIMULATOR=" + simulator, "HOME=" + home().string(),
             "XDG_STATE_HOME=" + (home() / "state").string(), "XDG_DATA_HOME=" + (home() / "data").string(),
             "XDG_CONFIG_HOME=" + (home() / "config").string()},
            terminal);
    }
};

}  // namespace quorvel::testing
