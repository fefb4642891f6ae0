#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ui/message_window.h"
#include "ui/tests/main_window_fixture.h"

namespace quorvel::testing {
namespace {

using NewsWindowFocus = MainWindowTest;

constexpr std::uint32_t kNow = 1700000000;

// The window that gets a key the user presses now.
QWidget* keyboardTarget() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : QApplication::activeWindow();
}

TEST_F(NewsWindowFocus, EscClosesTheNewsAndLeavesTheProgramRunning) {
    open("g1");
    window->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == window.get(); }));
    MessageWindow* news = showNextMessage(*app, window.get(), {}, kNow);
    ASSERT_NE(news, nullptr);
    // On the event loop, as the window system hands the focus over. (The offscreen platform activates every
    // window it shows; on an X server a window shown without activation keeps the keyboard away from the
    // news, and this fails, as the smoke test's Esc would.)
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == news; }));

    QTest::keyClick(keyboardTarget(), Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return app->messageWindow == nullptr; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(logRecords(LogRecordKind::exit).empty());

    // Back in the main window, Esc is Exit again.
    window->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == window.get(); }));
    QTest::keyClick(keyboardTarget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(logRecords(LogRecordKind::exit).size(), 1u);
}

}  // namespace
}  // namespace quorvel::testing
