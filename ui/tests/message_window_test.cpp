/*
 * Follows a message from a loaded catalogue to a window and its end: stored picture bytes become
 * an image, the message that is due opens beside the main window, the settings record it, and a
 * click or Esc closes it. Pictures are filled from a colour function, so the same function gives
 * the expected pixels. The window tests share a context whose messageWindow pointer tells whether
 * a message is open, and a list that takes the opened addresses in place of a browser. After a
 * click or Esc they run the event loop until that pointer is null.
 */
#include "ui/message_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <vector>

#include "core/utf.h"
#include "database/picture.h"
#include "simulator/sample_catalogue.h"
#include "ui/news_picture.h"
#include "ui/news_placement.h"
#include "ui/tests/app_context_fixture.h"

namespace quorvel {
namespace {

// A picture in the stored layout: blue, green, red bytes, the bottom row first, rows padded to 4 bytes.
Picture storedPicture(std::uint32_t width, std::uint32_t height,
                      QRgb (*colour)(std::uint32_t x, std::uint32_t y)) {
    Picture picture{width, height, {}};
    // The integer division rounds a row up to a multiple of 4: width 3 gives (9 + 3) / 4 * 4 = 12,
    // with 3 bytes of padding, and width 4 gives 15 / 4 * 4 = 12 with none.
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    // Padding keeps the 0xEE fill, so a reader that loses the row length shows up as wrong
    // colours.
    picture.pixels.assign(std::size_t{stride} * height, 0xEE);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // row counts from the bottom and y from the top: with height 2, stored row 0 takes the
            // colours of y = 1.
            const QRgb c = colour(x, height - 1 - row);
            std::uint8_t* p = &picture.pixels[std::size_t{row} * stride + 3 * x];
            p[0] = static_cast<std::uint8_t>(qBlue(c));
            p[1] = static_cast<std::uint8_t>(qGreen(c));
            p[2] = static_cast<std::uint8_t>(qRed(c));
        }
    }
    return picture;
}

// Each part of the colour depends on the position, so swapped channels, rows or columns show. qRgb
// keeps the low 8 bits of each part, so large positions wrap: x = 279 gives red 11160 & 255 = 152.
QRgb pattern(std::uint32_t x, std::uint32_t y) {
    return qRgb(static_cast<int>(40 * x), static_cast<int>(60 * y), static_cast<int>(200 - 10 * (x + y)));
}

TEST(NewsPictureTest, RowsAreReadAfterTheSizeWordsBottomRowFirst) {
    // Widths 3 and 4 give padded and unpadded rows.
    for (const std::uint32_t width : {3u, 4u}) {
        const Picture picture = storedPicture(width, 2, pattern);
        const QImage image = newsPictureImage(picture);
        ASSERT_EQ(image.size(), QSize(static_cast<int>(width), 2));
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                EXPECT_EQ(image.pixel(static_cast<int>(x), static_cast<int>(y)), pattern(x, y))
                    << x << "," << y;
    }
}

// 3 by 2 pixels need 2 rows of 12 bytes, so 23 bytes are refused although only padding is cut off.
// The zero sizes come with 64 bytes, so the size alone must refuse them. With the largest sizes
// 32-bit arithmetic would wrap: 3 * 0xFFFFFFFF + 3 becomes 0, a row length that 64 bytes would
// seem to satisfy.
TEST(NewsPictureTest, PictureWithoutItsWholeRowsIsRefused) {
    Picture picture = storedPicture(3, 2, pattern);
    picture.pixels.pop_back();
    EXPECT_TRUE(newsPictureImage(picture).isNull());
    EXPECT_TRUE(newsPictureImage(Picture{0, 5, std::vector<std::uint8_t>(64)}).isNull());
    EXPECT_TRUE(newsPictureImage(Picture{5, 0, std::vector<std::uint8_t>(64)}).isNull());
    // Sizes whose rows would need more bytes than any picture holds.
    EXPECT_TRUE(newsPictureImage(Picture{0xFFFFFFFF, 0xFFFFFFFF, std::vector<std::uint8_t>(64)}).isNull());
}

// A fixed present moment lets the tests compare lastMsgTime exactly; it fits a signed 32-bit
// value.
constexpr std::uint32_t kNow = 1700000000;

// The context is made before anything can call showNext, which dereferences it. The opened list
// grows through a whole test, so a test with several clicks clears it between them.
class MessageWindowTest : public testing::AppContextTest {
  protected:
    MessageWindowTest() {
        makeContext();
        mainWindow.setGeometry(40, 30, 800, 600);
        mainWindow.show();
    }

    // Opens the next message, with the opener recording the addresses.
    MessageWindow* showNext() {
        return showNextMessage(
            *context, &mainWindow, [this](const QUrl& url) { opened.push_back(url); }, kNow);
    }

    // The two fixed numbers are the same for every message built here, so the tests differ only in
    // id, link and picture.
    static CatalogueMessage message(std::uint32_t id, std::u16string link, std::optional<Picture> picture) {
        return {id, 60, std::move(link), 0, std::move(picture)};
    }

    QWidget mainWindow;
    std::vector<QUrl> opened;
};

TEST_F(MessageWindowTest, DueMessageOpensBesideTheMainWindowAndCountsAsShown) {
    loadCatalogue(
        catalogueOf(1, {message(4, u"https://quorvel.example/news", storedPicture(280, 180, pattern))}));
    MessageWindow* window = showNext();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(context->messageWindow, window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Message");
    // Where the placement puts it on this screen (its rules have their own table), wholly on the screen.
    const QRect main = mainWindow.frameGeometry();
    const QRect available = mainWindow.screen()->availableGeometry();
    // The expected place comes from the placement function itself, so this checks what the window
    // hands to it: the main window's frame, a size 300 wide and as high as that frame, and the
    // available part of the screen.
    EXPECT_EQ(window->frameGeometry(), placeNewsWindow(main, QSize(300, main.height()), available));
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    EXPECT_EQ(window->pictureControl()->geometry(), window->rect());
    EXPECT_EQ(context->settings.lastMsg, 4);
    EXPECT_EQ(context->settings.lastMsgTime, static_cast<std::int32_t>(kNow));

    // The picture is centred in the window.
    const QImage shown = window->grab().toImage();
    // With a window 300 wide the left margin is (300 - 280) / 2 = 10. The grabbed image counts
    // device pixels, so these positions match at a pixel ratio of 1.
    const QPoint offset((window->width() - 280) / 2, (window->height() - 180) / 2);
    for (const QPoint& p : {QPoint(0, 0), QPoint(279, 179), QPoint(140, 90)})
        EXPECT_EQ(shown.pixel(offset + p), pattern(p.x(), p.y())) << p.x() << "," << p.y();

    // Moving the main window leaves the message where it was.
    const QPoint placed = window->pos();
    mainWindow.move(200, 200);
    EXPECT_EQ(window->pos(), placed);

    QTest::mouseClick(window->pictureControl(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://quorvel.example/news"));
    // The address is recorded by the time the click returns, but the window may go only with later
    // events.
    ASSERT_TRUE(testing::processEventsUntil([&] { return context->messageWindow == nullptr; }));
}

TEST_F(MessageWindowTest, NoMessageDueOpensNothingAndKeepsTheSettings) {
    loadCatalogue(
        catalogueOf(1, {message(4, u"https://quorvel.example/news", storedPicture(8, 8, pattern))}));
    context->settings.lastMsg = 4;
    // That is 3540 seconds before kNow, with message 4 already the last one shown. The picture
    // itself is whole, so the null comes from no message being due, and the recorded time must not
    // move up to kNow.
    context->settings.lastMsgTime = static_cast<std::int32_t>(kNow - 59 * 60);
    EXPECT_EQ(showNext(), nullptr);
    EXPECT_EQ(context->messageWindow, nullptr);
    EXPECT_EQ(context->settings.lastMsg, 4);
    EXPECT_EQ(context->settings.lastMsgTime, static_cast<std::int32_t>(kNow - 59 * 60));
}

TEST_F(MessageWindowTest, MessageWithoutAPictureCountsAsShownUnseen) {
    Picture cut = storedPicture(8, 8, pattern);
    // 8 by 8 pixels need 8 rows of 24 bytes, 192 in all, so 10 bytes do not fill even one row.
    cut.pixels.resize(10);
    for (auto picture : {std::optional<Picture>{}, std::optional<Picture>{cut}}) {
        loadCatalogue(catalogueOf(1, {message(7, u"https://quorvel.example/a", picture)}));
        // The first round leaves 7 here; without the reset the second would start with message 7
        // already counted.
        context->settings.lastMsg = 0;
        EXPECT_EQ(showNext(), nullptr);
        EXPECT_EQ(context->messageWindow, nullptr);
        EXPECT_EQ(context->settings.lastMsg, 7);
        EXPECT_EQ(context->settings.lastMsgTime, static_cast<std::int32_t>(kNow));
    }
}

TEST_F(MessageWindowTest, ClickOpensOnlyWebLinks) {
    struct Case {
        std::u16string link;
        bool opens;
    };
    const Case cases[] = {
        {u"", false},
        {u"http://quorvel.example/x", true},
        {u"www.quorvel.example", true},
        {u"file:///etc/passwd", false},
        {u"/usr/bin/xterm", false},
    };
    for (const Case& c : cases) {
        opened.clear();
        loadCatalogue(catalogueOf(1, {message(1, c.link, storedPicture(8, 8, pattern))}));
        // Each round uses id 1 again, which the round before recorded as shown.
        context->settings.lastMsg = 0;
        MessageWindow* window = showNext();
        ASSERT_NE(window, nullptr);
        QTest::mouseClick(window->pictureControl(), Qt::LeftButton);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << toUtf8(c.link);
        ASSERT_TRUE(testing::processEventsUntil([&] { return context->messageWindow == nullptr; }));
    }
}

TEST_F(MessageWindowTest, SamplePictureShowsAsDrawn) {
    // The sample's pictures are drawn blue from left to right and red from the bottom row up.
    loadCatalogue(makeSampleCatalogue({.models = 50, .seed = 1}));
    MessageWindow* window = showNext();
    ASSERT_NE(window, nullptr);
    const QImage shown = window->grab().toImage();
    testing::saveScreenshot(*window, "message_window");
    const QPoint topLeft((window->width() - 280) / 2, (window->height() - 180) / 2);
    // The top left pixel is in column 0 and in row 179 from the bottom: blue is 0 and red 255 *
    // 179 / 180 = 253. In the opposite corner red is 0 and blue 255 * 279 / 280 = 254.
    EXPECT_EQ(qRed(shown.pixel(topLeft)), 255 * 179 / 180);
    EXPECT_EQ(qBlue(shown.pixel(topLeft)), 0);
    EXPECT_EQ(qRed(shown.pixel(topLeft + QPoint(279, 179))), 0);
    EXPECT_EQ(qBlue(shown.pixel(topLeft + QPoint(279, 179))), 255 * 279 / 280);
    window->close();
}

TEST_F(MessageWindowTest, EscapeClosesAndTheMainWindowTakesAnOpenMessageWithIt) {
    loadCatalogue(catalogueOf(1, {message(1, u"", storedPicture(8, 8, pattern))}));
    MessageWindow* window = showNext();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(testing::processEventsUntil([&] { return context->messageWindow == nullptr; }));

    // With the id back at 0 the same message opens a second time, at the same kNow.
    context->settings.lastMsg = 0;
    {
        QWidget owner;
        owner.show();
        ASSERT_NE(showNextMessage(*context, &owner, {}, kNow), nullptr);
        EXPECT_NE(context->messageWindow, nullptr);
    }
    // No events are run here: the owner's destruction must clear the pointer at once, as the
    // context lives on after it.
    EXPECT_EQ(context->messageWindow, nullptr);
}

}  // namespace
}  // namespace quorvel
