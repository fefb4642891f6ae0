#include "core/single_instance.h"

#include <gtest/gtest.h>

#include "core/tests/temp_directory.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

TEST(SingleInstance, CountsTheProgramWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> names;
        std::size_t count;
    };
    const Case cases[] = {
        {{"quorvel"}, 1},
        {{"bash", "quorvel", "QUORVEL"}, 2},
        {{"Quorvel", "quorvel-old", "quorvel.sh", "qvl"}, 1},
        {{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countInstances(c.names), c.count);
        EXPECT_EQ(anotherInstanceRuns(c.names), c.count > 1);
    }
    EXPECT_FALSE(anotherInstanceRuns(std::nullopt));
}

TEST(SingleInstance, ListsTheProcessesOfAProcDirectory) {
    TempDirectory proc;
    const auto process = [&](const char* pid, const char* exe, const char* comm) {
        fs::create_directories(proc / pid);
        if (exe)
            fs::create_symlink(exe, proc / pid / "exe");
        if (comm)
            testing::writeFile(proc / pid / "comm", comm);
    };
    process("1", "/usr/bin/quorvel", "quorvel\n");
    process("20", "/opt/Quorvel/QUORVEL (deleted)", "QUORVEL\n");
    process("300", nullptr, "quorvel\n");  // another user's process: only its comm is readable
    process("4000", "/usr/bin/bash", "quorvel\n");
    process("self", "/usr/bin/quorvel", nullptr);  // not a process id
    fs::create_directories(proc / "5");            // vanished while the list was taken

    auto names = runningExecutableNames(proc.path());
    ASSERT_TRUE(names.has_value());
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"QUORVEL", "bash", "quorvel", "quorvel"}));
    EXPECT_TRUE(anotherInstanceRuns(names));
    EXPECT_FALSE(runningExecutableNames(proc / "missing").has_value());
}

TEST(SingleInstance, TheRunningTestIsListed) {
    const auto names = runningExecutableNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_GE(countInstances(*names, "core_tests"), 1u);  // ctest may run several at once
}

}  // namespace
}  // namespace quorvel
