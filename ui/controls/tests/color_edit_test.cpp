/*
 * Drives a ColorEdit inside a real, active window with simulated mouse and keyboard input and
 * compares the notifications and painted colours with what is expected. The fixture places a plain
 * line edit beside the field and gives it the focus, so each test starts with the field unfocused.
 * Owner stands for the receiving window and records each id and code in order of arrival.
 */
#include "ui/controls/color_edit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "ui/controls/tests/widget_test_support.h"

namespace quorvel {
namespace {

// The owner window: records the notifications it is sent.
class Owner : public QObject {
  public:
    explicit Owner(ColorEdit& edit) {
        // Passing this as the context ties the connection to the recorder's lifetime, which the
        // test of a vanished owner relies on.
        connect(&edit, &ColorEdit::notification, this, [this](int id, int code) {
            received.push_back({id, code});
        });
    }
    std::vector<std::pair<int, int>> received;
};

class ColorEditTest : public testing::WidgetTest {
  protected:
    ColorEditTest() {
        auto* layout = new QVBoxLayout(&window);
        edit = new ColorEdit(&window, 2203);
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus events reach a widget only in the active window, so the tests cannot start before
        // this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }

    QWidget window;
    ColorEdit* edit;
    QLineEdit* other;
};

TEST_F(ColorEditTest, ClickTypeAndTabOutNotifyInOrder) {
    Owner owner(*edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A);
    // Tab moves to the next widget in creation order, which is the plain line edit.
    QTest::keyClick(edit, Qt::Key_Tab);
    const std::vector<std::pair<int, int>> expected{
        {2203, ColorEdit::kFocusIn}, {2203, ColorEdit::kTextChanged}, {2203, ColorEdit::kFocusOut}};
    EXPECT_EQ(owner.received, expected);
    EXPECT_EQ(edit->text(), "a");
    EXPECT_TRUE(other->hasFocus());
}

TEST_F(ColorEditTest, NothingIsSentOnceTheOwnerIsGone) {
    auto owner = std::make_unique<Owner>(*edit);
    owner.reset();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, "ab");
    // Taking the focus away here makes the later setFocus a real change that the second owner can
    // record.
    other->setFocus();
    // Still alive and working without an owner.
    EXPECT_EQ(edit->text(), "ab");
    Owner next(*edit);
    edit->setFocus();
    EXPECT_EQ(next.received, (std::vector<std::pair<int, int>>{{2203, ColorEdit::kFocusIn}}));
}

// The owner changes the background on every focus change; the field keeps one brush, of the last colour,
// and paints with it whether editable, read-only or disabled.
TEST_F(ColorEditTest, OneBrushOfTheLastColour) {
    EXPECT_EQ(edit->backgroundBrush().color(), QColor(Qt::black));
    // The last pass has i = 999, which is odd, so the final colour is 192, 192, 192.
    for (int i = 0; i < 1000; ++i) {
        edit->setBackgroundColor(i % 2 ? QColor(192, 192, 192) : QColor(224, 224, 224));
    }
    edit->setTextColor(Qt::black);
    EXPECT_EQ(edit->backgroundBrush().color(), QColor(192, 192, 192));
    EXPECT_TRUE(edit->styleSheet().isEmpty());
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(edit->palette().brush(group, QPalette::Base), edit->backgroundBrush());
        EXPECT_EQ(edit->palette().color(group, QPalette::Text), QColor(Qt::black));
    }
    struct Case {
        const char* name;
        bool readOnly;
        bool enabled;
    };
    for (const Case& c :
         {Case{"editable", false, true}, Case{"read-only", true, true}, Case{"disabled", false, false}}) {
        SCOPED_TRACE(c.name);
        // Both properties are set in each pass, so no case inherits the state of the one before.
        edit->setReadOnly(c.readOnly);
        edit->setEnabled(c.enabled);
        const QImage image = edit->grab().toImage();
        // The field is empty, so its middle pixel shows the background and no glyph.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(192, 192, 192));
    }
}

}  // namespace
}  // namespace quorvel
