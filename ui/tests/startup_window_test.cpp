/*
 * Drives the start-up window through the real event loop, once with a catalogue on disk and once
 * with a load that fails. Each test prepares the context first, then opens the window and runs
 * events until it reports itself loaded, because the load starts from a timer and not from show().
 * The skin and the message recorder belong to the fixture, so they outlive the window a test
 * holds.
 */
#include "ui/startup_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/skin/skin.h"
#include "ui/tests/app_context_fixture.h"

namespace quorvel {
namespace {

class StartupWindowTest : public testing::AppContextTest {
  protected:
    StartupWindowTest() { makeContext(); }

    std::unique_ptr<StartupWindow> open() {
        auto window = std::make_unique<StartupWindow>(*context, skin, recorder.function());
        window->show();
        return window;
    }

    // Enter, Esc and the close box, none of which ends the window.
    static void tryToLeave(StartupWindow& window) {
        // Events are sent straight to the window, so the caller can check directly afterwards that
        // it is still open and still loading.
        QTest::keyClick(&window, Qt::Key_Return);
        QTest::keyClick(&window, Qt::Key_Escape);
        window.close();
    }

    Skin skin;
    testing::MessageRecorder recorder;
};

TEST_F(StartupWindowTest, OkAppearsOnlyAfterTheLoadAndNothingElseLeaves) {
    // Written before the window opens, as the load reads it; the same number must come back as the
    // database date below.
    writeCatalogue(catalogueOf(0x5300D600));
    auto window = open();
    EXPECT_EQ(window->windowTitle(), "Quorvel Electronics");
    EXPECT_EQ(window->size(), skin.size(184));
    EXPECT_EQ(window->instruction(0)->text(), "Place the remote in front of the programmer.");
    EXPECT_EQ(window->closingLine()->text(), "Enjoy viewing!");
    EXPECT_TRUE(window->loadTimer().isActive());
    EXPECT_EQ(window->loadTimer().interval(), 50);
    EXPECT_FALSE(window->okButton()->isVisible());
    testing::saveScreenshot(*window, "startup_window_loading");

    tryToLeave(*window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->loaded());

    // Asserted, since the checks that follow mean nothing before the load has ended.
    ASSERT_TRUE(testing::processEventsUntil([&] { return window->loaded(); }));
    EXPECT_FALSE(window->loadTimer().isActive());
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(context->database.databaseDate(), 0x5300D600u);
    EXPECT_TRUE(window->okButton()->isVisible());
    EXPECT_EQ(window->okButton()->caption(), "Ok");
    testing::saveScreenshot(*window, "startup_window");
    // The closing line stands on the line of the Ok caption: the ink of both is centred alike.
    const auto inkMiddle = [&](const std::function<void(bool)>& shown) {
        const auto draw = [&](bool on) {
            shown(on);
            QImage image(window->size(), QImage::Format_RGB32);
            image.fill(Qt::black);
            window->render(&image);
            return image;
        };
        // The two pictures differ only where the toggled text has ink, so comparing them finds its
        // rows without knowing font or position.
        const QImage with = draw(true);
        const QImage without = draw(false);
        shown(true);
        // Inverted limits: the first differing pixel sets both. Ink on rows 200 to 209 gives a
        // middle of 204.5.
        int top = with.height(), bottom = -1;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        return (top + bottom) / 2.0;
    };
    // The button is toggled by its caption and not its visibility, so its background is in both
    // pictures and drops out of the comparison.
    EXPECT_NEAR(inkMiddle([&](bool on) { window->closingLine()->setVisible(on); }),
                inkMiddle([&](bool on) { window->okButton()->setCaption(on ? "Ok" : ""); }), 1.0);

    // Even after the load the keys do not close the window; only the click does, and it gives
    // Accepted.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(StartupWindowTest, FailedLoadIsShownBeforeTheOkButton) {
    // Set before the window opens, so that it is in place when the load ends.
    context->settings.ignoreSet = u" -./";
    auto window = open();
    ASSERT_TRUE(testing::processEventsUntil([&] { return window->loaded(); }));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0], "Bad data file (20002).\nReinstall the program.");
    EXPECT_TRUE(window->okButton()->isVisible());
    // The ignore characters reach the database whatever the load gave.
    EXPECT_EQ(context->database.ignoreCharacters(), u" -./");
}

}  // namespace
}  // namespace quorvel
