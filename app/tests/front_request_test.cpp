/*
 * Plays both ends of the front request in one process: the listener lives on the test's thread,
 * and a second thread acts as the later copy. The fixture turns the event loop while that thread
 * blocks, since the listener accepts and answers only from the loop. The tests use a socket in a
 * temporary directory, except the last, which goes through two shells and the runtime directory.
 */
#include "app/front_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLocalSocket>
#include <atomic>
#include <memory>
#include <thread>

#include "app/qt_application_shell.h"
#include "core/tests/temp_directory.h"
#include "ui/skin/skin.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class FrontRequestTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            // Static because QApplication keeps referring to argc and argv for as long as it
            // lives.
            static int argc = 1;
            static char name[] = "app_tests";
            static char* argv[] = {name, nullptr};
            application_ = new QApplication(argc, argv);
        }
    }

    // Runs `later` as a later copy would, on a thread of its own, while this one's event loop turns.
    bool askFromLaterCopy(const std::function<bool()>& later) {
        std::atomic<bool> done = false;
        // Needs no atomic: it is read only after the join, which puts the thread's write before
        // the read.
        bool answered = false;
        std::thread copy([&] {
            answered = later();
            done = true;
        });
        // Longer than the waits in the callers' lambdas, at most three of 5 s, so those give up
        // first.
        QDeadlineTimer deadline(20000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        copy.join();
        return answered;
    }

    QString socket() const { return QString::fromStdString((directory / "front").string()); }

    testing::TempDirectory directory;
    int broughtForward = 0;
    static inline QApplication* application_ = nullptr;
};

TEST_F(FrontRequestTest, ALaterCopyHasTheRunningOneComeForwardBeforeItEnds) {
    FrontRequestListener listener([&] { ++broughtForward; }, socket());
    ASSERT_TRUE(listener.listening());
    EXPECT_TRUE(askFromLaterCopy([&] { return askRunningCopyToFront(socket(), 5s); }));
    EXPECT_EQ(broughtForward, 1);
    // A second request shows that the listener goes on serving after it has closed a connection.
    EXPECT_TRUE(askFromLaterCopy([&] { return askRunningCopyToFront(socket(), 5s); }));
    EXPECT_EQ(broughtForward, 2);

    // Only the user may connect.
    struct stat status {};
    ASSERT_EQ(::stat(socket().toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(FrontRequestTest, WithoutARunningCopyTheAskGivesUp) {
    EXPECT_FALSE(askRunningCopyToFront(socket(), 1s));
    EXPECT_FALSE(askRunningCopyToFront(QString(), 1s));
}

TEST_F(FrontRequestTest, ASocketLeftByACopyThatDiedIsTakenOver) {
    // A plain file takes the place of the stale socket; listening works only because the listener
    // removes the path first.
    testing::writeFile(directory / "front", "");
    FrontRequestListener listener([&] { ++broughtForward; }, socket());
    ASSERT_TRUE(listener.listening());
    EXPECT_TRUE(askFromLaterCopy([&] { return askRunningCopyToFront(socket(), 5s); }));
    EXPECT_EQ(broughtForward, 1);
}

TEST_F(FrontRequestTest, AnythingElseOnTheSocketBringsNothingForward) {
    FrontRequestListener listener([&] { ++broughtForward; }, socket());
    const bool closed = askFromLaterCopy([&] {
        QLocalSocket peer;
        peer.connectToServer(socket());
        if (!peer.waitForConnected(5000))
            return false;
        // Thirteen bytes, of which the listener reads six, "hello,", finds no request and
        // disconnects.
        peer.write("hello, world\n");
        peer.waitForBytesWritten(5000);
        // The close may already have been noticed during the write, and waitForDisconnected would
        // then return false.
        return peer.state() == QLocalSocket::UnconnectedState || peer.waitForDisconnected(5000);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(broughtForward, 0);
}

TEST_F(FrontRequestTest, TheShellBringsItsModalWindowBackFromTheTaskBar) {
    // Set before either shell is used, because both work out the socket's path from it.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(directory.path().string()));
    ::chmod(directory.path().c_str(), 0700);
    Skin skin;
    QtApplicationShell running(skin, {});
    running.listenForLaterCopies();
    QDialog window;
    window.setModal(true);
    window.show();
    window.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isMinimized());
    QtApplicationShell later(skin, {});
    askFromLaterCopy([&] {
        later.bringRunningCopyForward();
        return true;
    });
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(QApplication::activeWindow(), &window);
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace quorvel
