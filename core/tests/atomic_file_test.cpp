/*
 * Checks atomic file replacement against a real temporary directory, looking at both file contents
 * and the names left behind. The tests cover a pending file dropped or committed, the sweep of
 * abandoned temporary files, and a write stopped by a resource limit. Comparing the full directory
 * listing is what reveals a leftover temporary file.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "core/core_errors.h"
#include "core/tests/failing_file_output.h"
#include "core/tests/temp_directory.h"

namespace quorvel {
namespace {

using testing::directoryNames;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// Views the text without copying it, so the characters must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PendingFile, IsLookedAtBesideTheTargetBeforeItTakesItsPlace) {
    TempDirectory directory;
    const auto target = directory / "db.dat";
    writeFile(target, "old");
    {
        // The inner scope ends without a commit, so the destructor has to remove the temporary
        // file before the checks that follow.
        PendingFile pending(target, bytesOf("new"), 0644);
        ASSERT_TRUE(pending.written());
        EXPECT_EQ(pending.path().parent_path(), directory.path());
        EXPECT_EQ(readFile(pending.path()), "new");
        EXPECT_EQ(readFile(target), "old");
    }
    // Not committed: gone, and the target as it was.
    EXPECT_EQ(directoryNames(directory.path()), std::vector<std::string>{"db.dat"});
    EXPECT_EQ(readFile(target), "old");

    PendingFile pending(target, bytesOf("new"), 0644);
    ASSERT_TRUE(pending.commit());
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(directoryNames(directory.path()), std::vector<std::string>{"db.dat"});
}

// What a killed writer left is removed; what a living writer holds, and names that only look alike, stay.
TEST(StaleTemporaryFiles, OnlyAbandonedOnesOfTheNamedFilesAreRemoved) {
    TempDirectory directory;
    // Only the first two names should go: a listed file name between dots, then six letters or
    // digits. The others have five or seven characters, an unlisted file, no suffix, or
    // punctuation among the six.
    for (const char* name : {".db.dat.a1B2c3", ".setup.exe.Zz9Zz9", ".db.dat.short", ".db.dat.a1B2c3d",
                             ".other.dat.a1B2c3", "db.dat", ".db.dat.ab-cd_"}) {
        writeFile(directory / name, "x");
    }
    // Its name fits the pattern, but it is a directory, so the sweep must leave it.
    std::filesystem::create_directories(directory / ".db.dat.dir123");
    // Still open during the sweep, this stands for another writer at work in the same directory.
    PendingFile living(directory / "db.dat", bytesOf("being written"), 0644);
    ASSERT_TRUE(living.written());

    removeStaleTemporaryFiles(directory.path(), {"db.dat", "setup.exe"});

    std::vector<std::string> expected = {".db.dat.a1B2c3d",
                                         ".db.dat.ab-cd_",
                                         ".db.dat.dir123",
                                         ".db.dat.short",
                                         ".other.dat.a1B2c3",
                                         "db.dat",
                                         living.path().filename().string()};
    // The living file's name is not known beforehand, so the list is sorted to match the order
    // directoryNames returns.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directoryNames(directory.path()), expected);
    // Committing after the sweep shows that the file was usable, not merely still listed.
    EXPECT_TRUE(living.commit());
    EXPECT_EQ(readFile(directory / "db.dat"), "being written");
}

// Under a file-size limit the write fails and is reported; the process goes on.
TEST(AtomicFile, AFileSizeLimitIsAWriteError) {
    TempDirectory directory;
    writeFile(directory / "target", "old");
    // The limit and the signal setting change the whole process, so they are confined to a child
    // and the test runner keeps its own.
    const pid_t child = fork();
    if (child == 0) {
        // Restores the default action, which ends the process, so that surviving the write depends
        // on ignoreFileSizeSignal and not on an inherited setting.
        std::signal(SIGXFSZ, SIG_DFL);
        ignoreFileSizeSignal();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered; the 4096 bytes written below go well past 16.
        limit.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string large(4096, 'x');
        // _exit skips destructors and the test framework's shutdown, so the child does not clean
        // up the directory its parent still checks. Status 0 means the expected error, 2 any other
        // result.
        _exit(writeFileAtomically(directory / "target", bytesOf(large)) == kFileWriteFailed ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(directory / "target"), "old");
    EXPECT_EQ(directoryNames(directory.path()), std::vector<std::string>{"target"});
}

}  // namespace
}  // namespace quorvel
