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

TEST_F(QtApplicationShellTest, InstallerStartsAsAProgramWithoutBeingWaitedFor) {
    // A download carries no permission bits.
    const fs::path installer = directory / "setup.exe";
    const fs::path started = directory / "started";
    const fs::path release = directory / "release";
    testing::writeFile(installer, "#!/bin/sh\ntouch '" + started.string() + "'\nwhile [ ! -e '" +
                                      release.string() + "' ]; do sleep 0.05; done\n");
    fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write);

    shell.startProgram(installer);
    // It runs on while the program goes on: it waits for `release`, which only the test writes.
    QDeadlineTimer deadline(20000);
    while (!fs::exists(started) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(fs::exists(started));
    EXPECT_NE(fs::status(installer).permissions() & fs::perms::owner_exec, fs::perms::none);
    testing::writeFile(release, "");
}

}  // namespace
}  // namespace quorvel
