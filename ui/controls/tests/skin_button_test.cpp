/*
 * Checks which picture a button shows in each state, where its caption is drawn and how it reacts
 * to a failed load, to an ampersand, to a long caption and to a click. The fixture paints four
 * pictures of a temporary skin in plain colours and puts two buttons in one window. Most tests
 * load pictures, change the button, render it to an image and then compare a pixel or the bounds
 * of the caption's ink. Tests that depend on focus or the mouse must call show() first.
 */
#include "ui/controls/skin_button.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/controls/tests/widget_test_support.h"
#include "ui/skin/skin_fonts.h"

namespace quorvel {
namespace {

using testing::ColourSkin;
using testing::inkBounds;

constexpr int kUp = 225, kDown = 224, kFocus = 229, kDisabled = 226;

class SkinButtonTest : public testing::WidgetTest {
  protected:
    SkinButtonTest() {
        // The four colours differ, so one pixel is enough to tell the pictures apart.
        colours.paint(kUp, QColor(0x20, 0x40, 0x60));
        colours.paint(kDown, QColor(0x60, 0x20, 0x40));
        colours.paint(kFocus, QColor(0x40, 0x60, 0x20));
        colours.paint(kDisabled, QColor(0x30, 0x30, 0x30));
        window.resize(200, 80);
        button = new SkinButton(colours.skin(), &window);
        button->setGeometry(10, 10, 146, 50);
        button->setFontDescription(skinFont(12, 700));
        // This second button is there to take the focus away from the first.
        other = new SkinButton(colours.skin(), &window);
        other->setGeometry(10, 60, 10, 10);
    }

    // RGB32 pixels always read back with alpha 0xFF, so they compare directly with the opaque
    // colours of the skin.
    QImage render() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void show() {
        window.show();
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ColourSkin colours;
    QWidget window;
    SkinButton* button;
    SkinButton* other;
};

TEST_F(SkinButtonTest, EachStateShowsItsPicture) {
    ASSERT_TRUE(button->loadPictures(kUp, kDown, kFocus, kDisabled));
    show();
    struct Case {
        const char* state;
        std::function<void()> enter;
        SkinButton::Face face;
        int picture;
    };
    // When a button is both pressed and focused, the pressed picture wins.
    const Case cases[] = {
        {"up", [] {}, SkinButton::Face::Up, kUp},
        {"focused", [&] { button->setFocus(); }, SkinButton::Face::Focus, kFocus},
        {"pressed and focused", [&] { button->setFocus(), button->setDown(true); }, SkinButton::Face::Down,
         kDown},
        {"pressed", [&] { button->setDown(true); }, SkinButton::Face::Down, kDown},
        {"disabled", [&] { button->setEnabled(false); }, SkinButton::Face::Disabled, kDisabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Each case starts from an enabled, raised button without focus, since the cases share one
        // button and the last state would otherwise carry over.
        button->setEnabled(true);
        button->setDown(false);
        other->setFocus();
        c.enter();
        EXPECT_EQ(button->currentFace(), c.face);
        EXPECT_EQ(render().pixel(2, 2), colours.skin().image(c.picture).pixel(2, 2));
    }
}

TEST_F(SkinButtonTest, WithoutPicturesNothingIsDrawn) {
    button->setCaption("Ok");
    // The fill is given without alpha, but the pixels read back as 0xFF123456, which is the value
    // to compare with. DrawChildren alone leaves out the widget's background, so the fill stays
    // visible wherever the button paints nothing.
    QImage drawn(button->size(), QImage::Format_RGB32);
    drawn.fill(0x123456);
    button->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(inkBounds(drawn, 0xFF123456).isEmpty());
}

TEST_F(SkinButtonTest, PressedCaptionMovesOnePixelRightAndDown) {
    // With one picture for all faces, pressing the button can change only the caption, and
    // everything that differs from the face colour is ink.
    ASSERT_TRUE(button->loadPictures(kUp, kUp, kUp, kUp));
    button->setCaption("Identify remote");
    const QRgb face = colours.skin().image(kUp).pixel(0, 0);
    const QRect up = inkBounds(render(), face);
    button->setDown(true);
    const QRect down = inkBounds(render(), face);
    ASSERT_FALSE(up.isEmpty());
    EXPECT_EQ(down, up.translated(1, 1));
}

TEST_F(SkinButtonTest, TextOffsetMovesTheCentreOfTheCaption) {
    ASSERT_TRUE(button->loadPictures(kUp, kUp, kUp, kUp));
    button->setCaption("Ok");
    const QRgb face = colours.skin().image(kUp).pixel(0, 0);
    const QRect centred = inkBounds(render(), face);
    button->setTextOffset(20);
    // The ink moves by half the offset: 20 gives 10 pixels to the right and none down.
    EXPECT_EQ(inkBounds(render(), face), centred.translated(10, 0));
}

TEST_F(SkinButtonTest, DisabledCaptionIsLightGrey) {
    ASSERT_TRUE(button->loadPictures(kUp, kDown, kFocus, kDisabled));
    // Large upright strokes have pixels fully covered by the text colour; small antialiased text
    // might show only blends of it with the face.
    button->setFontDescription(skinFont(40, 700));
    button->setCaption("III");
    button->setTextColor(QColor(0xFF, 0x00, 0x00));
    // This local function hides the fixture's member of the same name. It collects every colour of
    // the rendered button, with the alpha masked off.
    auto colours = [&] {
        std::set<QRgb> seen;
        const QImage image = render();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y) & 0xFFFFFF);
        }
        return seen;
    };
    EXPECT_TRUE(colours().contains(0xFF0000));
    button->setEnabled(false);
    const std::set<QRgb> disabled = colours();
    EXPECT_TRUE(disabled.contains(0xE0E0E0));
    EXPECT_FALSE(disabled.contains(0xFF0000));
}

TEST_F(SkinButtonTest, FailedLoadStopsAtTheMissingPicture) {
    ASSERT_TRUE(button->loadPictures(226, 227, 226, 228));
    // Loading goes in the order up, down, focus, disabled and stops at 9999. Up is already new,
    // down is left empty, and focus and disabled keep 226 and 228 from the first load.
    EXPECT_FALSE(button->loadPictures(kUp, 9999, kFocus, kDisabled));
    EXPECT_EQ(button->pictureId(SkinButton::Face::Up), kUp);
    EXPECT_EQ(button->pictureId(SkinButton::Face::Down), SkinButton::kNoPicture);
    EXPECT_EQ(button->pictureId(SkinButton::Face::Focus), 226);
    EXPECT_EQ(button->pictureId(SkinButton::Face::Disabled), 228);
    // Loading again after the failure fills the missing picture and changes the rest.
    EXPECT_TRUE(button->loadPictures(kUp, kDown, kFocus, kDisabled));
    EXPECT_EQ(button->pictureId(SkinButton::Face::Down), kDown);
    EXPECT_EQ(button->pictureId(SkinButton::Face::Disabled), kDisabled);
}

TEST_F(SkinButtonTest, AmpersandShowsAsACharacter) {
    ASSERT_TRUE(button->loadPictures(kUp, kUp, kUp, kUp));
    const QRgb face = colours.skin().image(kUp).pixel(0, 0);
    button->setCaption("AB");
    const QRect plain = inkBounds(render(), face);
    button->setCaption("A&B");
    const QRect withAmpersand = inkBounds(render(), face);
    // A mnemonic would hide the '&' (and underline the B); shown as a character it widens the caption.
    EXPECT_GT(withAmpersand.width(), plain.width() + 4);
    EXPECT_EQ(withAmpersand.bottom(), plain.bottom());
    // Qt makes a shortcut such as Alt+B from a single '&' in a button's text; an empty one shows
    // that none was made.
    EXPECT_TRUE(button->shortcut().isEmpty());
}

TEST_F(SkinButtonTest, CaptionKeepsItsFirst63Characters) {
    // The text has 71 characters and its last one differs, so a caption cut at the wrong end would
    // show.
    button->setCaption(QString(70, 'x') + "y");
    EXPECT_EQ(button->caption(), QString(63, 'x'));
    button->setCaption("Ok");
    EXPECT_EQ(button->caption(), "Ok");
}

TEST_F(SkinButtonTest, ClickIsReported) {
    ASSERT_TRUE(button->loadPictures(kUp, kDown, kFocus, kDisabled));
    show();
    int clicks = 0;
    QObject::connect(button, &SkinButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace quorvel
