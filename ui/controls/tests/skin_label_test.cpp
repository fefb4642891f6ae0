/*
 * Checks a label's font and colour setters, the place of its text, its links and clicks, and its
 * repainting after a change of text. The fixture holds one label without a parent and an opener
 * that records addresses instead of opening them. Layout tests render the label over a plain
 * colour and measure the ink; link tests click it and compare the recorded addresses. The last
 * test shows real windows and compares what is on the screen.
 */
#include "ui/controls/skin_label.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/controls/tests/widget_test_support.h"
#include "ui/skin/picture_catalogue.h"
#include "ui/skin/skin_fonts.h"

namespace quorvel {
namespace {

using testing::inkBounds;
using Alignment = SkinLabel::Alignment;

// The alpha is 0xFF because pixels of an RGB32 image read back that way; inkBounds compares whole
// values.
constexpr QRgb kGround = 0xFF0A1428;

class SkinLabelTest : public testing::WidgetTest {
  protected:
    SkinLabelTest() {
        label.setFontDescription(skinFont(12)).setTextColor(Qt::white);
        label.setOpener([this](const QUrl& url) { opened.push_back(url); });
    }

    // The label drawn alone over a plain ground.
    QImage render() {
        QImage image(label.size(), QImage::Format_RGB32);
        image.fill(kGround);
        // Leaving out the window background keeps the ground colour around the text, so only the
        // text counts as ink.
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    SkinLabel label;
    std::vector<QUrl> opened;
};

TEST_F(SkinLabelTest, SettersChainOnTheSameLabel) {
    SkinLabel& chained =
        label.setText("Brand").setBold(true).setTextColor(QColor(207, 206, 221)).setTransparent(true);
    EXPECT_EQ(&chained, &label);
    EXPECT_EQ(label.text(), "Brand");
    EXPECT_EQ(label.font().weight(), QFont::Bold);
    EXPECT_EQ(label.textColor(), QColor(207, 206, 221));
    label.setBold(false);
    EXPECT_EQ(label.font().weight(), QFont::Normal);
}

TEST_F(SkinLabelTest, FirstFontIsTheParentWindowsFont) {
    QWidget window;
    // The window needs its font before the label is built, as the label gets its first font from
    // there.
    window.setFont(skinFont(11, 700));
    SkinLabel child(&window);
    EXPECT_EQ(child.font().pixelSize(), 11);
    EXPECT_EQ(child.font().weight(), QFont::Bold);
}

// The label's rectangle is 200 x 60; each style puts the text's ink where the style says.
TEST_F(SkinLabelTest, AlignmentAndWrapping) {
    label.resize(200, 60);
    const QString longText = "Select the right model from the list of models.";
    struct Case {
        const char* name;
        Alignment alignment;
        bool centreImage;
        QString text;
        std::function<void(const QRect&)> check;
    };
    // Ink taller than one line plus 2 pixels means that the text has wrapped.
    const int lineHeight = QFontMetrics(label.font()).height();
    const Case cases[] = {
        {"left wraps", Alignment::Left, false, longText,
         [&](const QRect& ink) {
             EXPECT_LE(ink.left(), 2);
             EXPECT_GT(ink.height(), lineHeight + 2);
         }},
        {"left without wrap stays on one line, ending in an ellipsis", Alignment::LeftNoWrap, false, longText,
         [&](const QRect& ink) {
             EXPECT_LE(ink.left(), 2);
             EXPECT_LE(ink.height(), lineHeight + 2);
             // The ellipsis has to come near the right edge, between 180 and 199, without running
             // past the 200 pixel width.
             EXPECT_GE(ink.right(), 180);
             EXPECT_LT(ink.right(), 200);
             EXPECT_TRUE(label.fittedText().text.endsWith(QChar(0x2026)));
             EXPECT_EQ(label.toolTip(), longText);
         }},
        {"right", Alignment::Right, false, "Model", [&](const QRect& ink) { EXPECT_GE(ink.right(), 197); }},
        {"right wraps", Alignment::Right, false, longText,
         [&](const QRect& ink) { EXPECT_GT(ink.height(), lineHeight + 2); }},
        {"centre", Alignment::Centre, false, "Model",
         [&](const QRect& ink) {
             EXPECT_NEAR(ink.center().x(), 100, 2);
             EXPECT_LE(ink.top(), lineHeight);
         }},
        {"centre image, one line, centred both ways", Alignment::Left, true, "Model",
         [&](const QRect& ink) {
             EXPECT_NEAR(ink.center().x(), 100, 2);
             // 30 is half the label's height of 60.
             EXPECT_NEAR(ink.center().y(), 30, 2);
         }},
        {"centre image with a line break starts at the top", Alignment::Left, true, "Model\nnumber",
         [&](const QRect& ink) {
             EXPECT_NEAR(ink.center().x(), 100, 3);
             EXPECT_LE(ink.top(), 3);
             EXPECT_GT(ink.height(), lineHeight + 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three are set each time because the cases share one label.
        label.setAlignment(c.alignment).setCentreImage(c.centreImage).setText(c.text);
        const QRect ink = inkBounds(render(), kGround);
        // An empty rectangle has to stop the test here: its left edge is 0, so a check such as
        // left <= 2 would pass with nothing drawn.
        ASSERT_FALSE(ink.isEmpty());
        c.check(ink);
    }
}

TEST_F(SkinLabelTest, TabsAreExpanded) {
    label.resize(300, 20);
    label.setAlignment(Alignment::LeftNoWrap).setText("a\tb");
    // The tab must make the text more than 10 pixels wider than a single space does.
    const QRect tabbed = inkBounds(render(), kGround);
    label.setText("a b");
    EXPECT_GT(tabbed.width(), inkBounds(render(), kGround).width() + 10);
}

TEST_F(SkinLabelTest, LinksOpenTheirAddress) {
    label.resize(200, 16);
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString text;
        std::vector<QUrl> expected;
    };
    // The order matters, because the link settings stay on the label from case to case. The second
    // case clears the first one's target; the fourth follows a mail link, so setLink(false) has to
    // end that too; the fifth still has a target, which must not be opened.
    const Case cases[] = {
        {"web link with a target opens the target",
         [&] { label.setLink(true).setLinkTarget("https://www.quorvel.example/news"); },
         "Read the news",
         {QUrl("https://www.quorvel.example/news")}},
        {"web link without a target opens its own text",
         [&] { label.setLink(true).setLinkTarget({}); },
         "www.quorvel.example",
         {QUrl("http://www.quorvel.example")}},
        {"mail link writes to its text, not to the target",
         [&] { label.setMailLink(true).setLinkTarget("www.quorvel.example"); },
         "support@quorvel.example",
         {QUrl("mailto:support@quorvel.example")}},
        {"no link opens nothing",
         [&] { label.setLink(false).setLinkTarget("www.quorvel.example"); },
         "www.quorvel.example",
         {}},
        {"a removed mail link opens nothing",
         [&] { label.setMailLink(true).setMailLink(false); },
         "support@quorvel.example",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the addresses of earlier cases would be compared as well.
        opened.clear();
        c.setUp();
        label.setText(c.text);
        QTest::mouseClick(&label, Qt::LeftButton);
        EXPECT_EQ(opened, c.expected);
    }
}

TEST_F(SkinLabelTest, ClickIsReportedOnlyByAClickableLabel) {
    label.resize(12, 12);
    label.setText("X");
    // The number given here comes back as the argument of the clicked signal, so a receiver can
    // tell labels apart.
    SkinLabel clearMark(nullptr, 2191);
    clearMark.resize(12, 12);
    clearMark.setOpener([this](const QUrl& url) { opened.push_back(url); }).setClickable(true).setText("X");
    QSignalSpy plain(&label, &SkinLabel::clicked);
    QSignalSpy clickable(&clearMark, &SkinLabel::clicked);

    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&clearMark, Qt::LeftButton);
    QTest::mouseClick(&clearMark, Qt::RightButton);
    // The left click on the plain label and the right click on the clickable one go unreported,
    // which leaves a single signal.
    EXPECT_EQ(plain.count(), 0);
    ASSERT_EQ(clickable.count(), 1);
    EXPECT_EQ(clickable.at(0).at(0).toInt(), 2191);
    EXPECT_TRUE(opened.empty());

    // A link makes the label clickable; removing it makes it quiet again.
    label.setLink(true);
    QTest::mouseClick(&label, Qt::LeftButton);
    label.setLink(false);
    QTest::mouseClick(&label, Qt::LeftButton);
    // Only the click made while the link was on is counted.
    EXPECT_EQ(plain.count(), 1);
}

// The label over the real main window picture: after a shorter text replaces a longer one, the screen shows
// exactly what a label that never had the old text shows.
TEST_F(SkinLabelTest, NewTextLeavesNoTraceOfTheOld) {
    Skin skin;
    auto makeWindow = [&](const QString& text) {
        auto window = std::make_unique<testing::PictureWindow>(skin, picture::kMainBackground);
        auto* child = new SkinLabel(window.get());
        // The same place and size as the first brand label in the gallery's main window: y = 112,
        // 204 x 16.
        child->setGeometry(11, 84 + 28, 204, 16);
        child->setFontDescription(skinFont(11, 700)).setTextColor(QColor(207, 206, 221)).setText(text);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Moving the unique_ptr does not move the window itself, so the pointer to its child stays
        // valid.
        return std::make_pair(std::move(window), child);
    };
    auto [changed, changedLabel] = makeWindow("Wonderwide Multimedia Systems");
    const QImage before = testing::onScreen(*changed);
    changedLabel->setText("Ilo");
    // setText only schedules a repaint; the events have to run before the screen is read again.
    QCoreApplication::processEvents();
    const QImage after = testing::onScreen(*changed);
    auto [fresh, freshLabel] = makeWindow("Ilo");
    QCoreApplication::processEvents();

    // Without this check, labels that draw nothing at all would pass the comparison below.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, testing::onScreen(*fresh));
}

}  // namespace
}  // namespace quorvel
