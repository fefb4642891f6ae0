/*
 * Checks the shell's services that show no window: getting a TCP socket and starting an installer.
 * The installer is a shell script that exchanges marker files with the test.
 */
#include "app/qt_application_shell.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <filesystem>

#include "core/tests/temp_directory.h"
#include "ui/skin/skin.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class QtApplicationShellTest : public ::testing::Test {
  protected:
    Skin skin;
    QtApplicationShell shell{skin, [](const QUrl&) {}};
    testing::TempDirectory directory;
};

TEST_F(QtApplicationShellTest, NetworkStarts) {
    EXPECT_TRUE(shell.startNetwork());
}

// Polls for up to 20 s; the last look also counts a file that came just at the deadline.
bool appears(const fs::path& file) {
    QDeadlineTimer deadline(20000);
    while (!fs::exists(file) && !deadline.hasExpired())
        QThread::msleep(10);
    return fs::exists(file);
}

TEST_F(QtApplicationShellTest, InstallerStartsAsAProgramWithoutBeingWaitedFor) {
    // The installer ends only once the test has seen it run; it lets go of the test's output at once.
    const fs::path installer = directory / "setup.exe";
    const auto marker = [&](const char* name) { return (directory / name).string(); };
    // The script loops until the release marker exists, or until the directory is gone, so that a
    // failed test leaves no process running for good.
    testing::writeFile(installer, "#!/bin/sh\nexec >/dev/null 2>&1\ntouch '" + marker("started") +
                                      "'\nwhile [ ! -e '" + marker("release") + "' ] && [ -d '" +
                                      directory.path().string() + "' ]; do sleep 0.02; done\ntouch '" +
                                      marker("finished") + "'\n");
    // A download carries no permission bits.
    fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write);

    shell.startProgram(installer);
    // Had startProgram waited, the script would still be looping for a release that is written
    // only further down.
    EXPECT_FALSE(fs::exists(marker("finished")));
    EXPECT_TRUE(appears(marker("started")));
    EXPECT_NE(fs::status(installer).permissions() & fs::perms::owner_exec, fs::perms::none);
    testing::writeFile(marker("release"), "");
    EXPECT_TRUE(appears(marker("finished")));
}

}  // namespace
}  // namespace quorvel
