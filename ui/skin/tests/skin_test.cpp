#include "ui/skin/skin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "ui/skin/picture_catalogue.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin/tests/test_application.h"
#include "ui/skin/text_fit.h"

namespace quorvel {
namespace {

class SkinTest : public ::testing::Test {
  protected:
    SkinTest() { testing::testApplication<QGuiApplication>(); }

    // Writes a PNG of `size` filled with `color` as the user's picture of `id`.
    void writeUserPicture(int id, QSize size, QColor color) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(folder.filePath(QString::number(id) + ".png"), "PNG"));
    }

    QTemporaryDir folder;
    Skin userSkin{folder.path().toStdString()};
};

// Every picture the windows use has its SVG, declared at its size in pixels, and renders with content at
// device pixel ratios 1 and 2; the artwork holds no picture the catalogue does not know.
TEST_F(SkinTest, EveryPictureRendersAtItsSize) {
    Skin skin;
    std::set<QString> expected;
    for (const PictureInfo& info : pictureCatalogue()) {
        SCOPED_TRACE(info.id);
        const QString file = QStringLiteral(":/skin/%1.svg").arg(info.id);
        expected.insert(QString::number(info.id) + ".svg");
        ASSERT_TRUE(QFile::exists(file));
        QSvgRenderer renderer(file);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), QSize(info.width, info.height));
        for (qreal ratio : {1.0, 2.0}) {
            const QImage image = skin.image(info.id, ratio);
            ASSERT_EQ(image.size(), QSize(info.width, info.height) * ratio);
            EXPECT_EQ(image.deviceIndependentSize(), QSizeF(info.width, info.height));
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y) {
                for (int x = 0; x < image.width() && !drawn; ++x) {
                    drawn = qAlpha(image.pixel(x, y)) != 0;
                }
            }
            EXPECT_TRUE(drawn);
        }
    }
    const QStringList files = QDir(QStringLiteral(":/skin")).entryList(QDir::Files);
    EXPECT_EQ(std::set<QString>(files.begin(), files.end()), expected);
}

TEST_F(SkinTest, UnknownIdHasNoPicture) {
    Skin skin;
    for (int id : {-1, 0, 127, 192, 230, 9999}) {
        EXPECT_FALSE(skin.contains(id)) << id;
        EXPECT_TRUE(skin.pixmap(id).isNull()) << id;
        EXPECT_FALSE(skin.size(id).isValid()) << id;
        EXPECT_TRUE(skin.icon(id).isNull()) << id;
    }
}

TEST_F(SkinTest, PixmapPaintsAtThePictureSizeOnAnyScreen) {
    Skin skin;
    for (qreal ratio : {1.0, 1.5, 2.0}) {
        const QPixmap pixmap = skin.pixmap(picture::kOkButton, ratio);
        EXPECT_EQ(pixmap.size(), (QSizeF(120, 28) * ratio).toSize());
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(120, 28));
    }
}

TEST_F(SkinTest, UserPngReplacesThePicture) {
    writeUserPicture(picture::kOkButton, QSize(120, 28), Qt::blue);
    EXPECT_EQ(userSkin.image(picture::kOkButton).pixel(60, 14), QColor(Qt::blue).rgb());
    // Pictures without a PNG stay built in.
    EXPECT_EQ(userSkin.image(picture::kMainBackground).pixel(400, 300),
              Skin().image(picture::kMainBackground).pixel(400, 300));
}

// A PNG of another size still fills exactly the picture's place, so the window's layout holds.
TEST_F(SkinTest, UserPngOfAnotherSizeIsScaledToThePicture) {
    writeUserPicture(picture::kOkButton, QSize(30, 7), Qt::green);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage image = userSkin.image(picture::kOkButton, ratio);
        EXPECT_EQ(image.size(), QSize(120, 28) * ratio);
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), QColor(Qt::green).rgb());
    }
}

TEST_F(SkinTest, UnreadableUserPngFallsBackToTheBuiltInPicture) {
    QFile broken(folder.filePath("191.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\n not really");
    broken.close();
    EXPECT_EQ(userSkin.image(picture::kOkButton), Skin().image(picture::kOkButton));
}

TEST_F(SkinTest, UserSkinFolderIsBesideTheUserDataDirectory) {
    EXPECT_EQ(userSkinFolder("/home/u/.local/share/quorvel/Data"),
              std::filesystem::path("/home/u/.local/share/quorvel/skin"));
}

TEST_F(SkinTest, WindowIconServesEverySize) {
    const QIcon icon = Skin().icon(picture::kWindowIcon);
    for (int side : {16, 32, 48, 256}) {
        EXPECT_EQ(icon.pixmap(side, side).size(), QSize(side, side)) << side;
    }
}

// Texts are measured for Tahoma; where it is installed the skin's fonts are Tahoma at the asked pixel
// heights, elsewhere a narrow sans-serif stands in.
TEST_F(SkinTest, SkinFontIsTahomaAtItsPixelHeight) {
    installSkinFonts();
    const QFontInfo normal(skinFont(11));
    const QFontInfo bold(skinFont(12, 700));
    EXPECT_EQ(normal.pixelSize(), 11);
    EXPECT_EQ(bold.pixelSize(), 12);
    EXPECT_TRUE(bold.bold());
    if (QFile::exists("/usr/share/wine/fonts/tahoma.ttf")) {
        EXPECT_EQ(normal.family(), "Tahoma");
        EXPECT_EQ(bold.family(), "Tahoma");
    } else {
        EXPECT_NE(normal.family(), "Tahoma");
    }
}

// The ink of a caption as drawn: the sum of its coverage over a ground.
double inkOf(const QFont& font, const QString& caption) {
    QImage image(240, 40, QImage::Format_Alpha8);
    image.fill(0);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, caption);
    painter.end();
    double ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += image.constScanLine(y)[x];
    }
    return ink;
}

// Bold strokes are wider: a bold caption puts down clearly more ink than the same caption in the regular
// weight, and is as wide as Tahoma Bold sets it. A bold face that draws as thin as the regular one, or a
// fallback that ignores the weight, fails here.
TEST_F(SkinTest, BoldTahomaDrawsBold) {
    installSkinFonts();
    const QString caption = QStringLiteral("Identify remote");
    for (const int height : {11, 12}) {
        SCOPED_TRACE(height);
        const QFont regular = fontForText(skinFont(height, 400), caption);
        const QFont bold = fontForText(skinFont(height, 700), caption);
        EXPECT_GT(inkOf(bold, caption), 1.3 * inkOf(regular, caption));
        const double widthRatio = QFontMetricsF(bold).horizontalAdvance(caption) /
                                  QFontMetricsF(regular).horizontalAdvance(caption);
        EXPECT_GT(widthRatio, 1.08);
        EXPECT_LT(widthRatio, 1.25);
    }
}

// A text is drawn in one face: Tahoma where it has every letter, else one stand-in for all of it (Greek,
// whose π alone Tahoma has), at the same pixel height and weight.
TEST_F(SkinTest, EachTextIsDrawnInOneFace) {
    installSkinFonts();
    if (!QFileInfo::exists("/usr/share/wine/fonts/tahoma.ttf"))
        GTEST_SKIP() << "no Tahoma";
    struct Case {
        QString text;
        bool tahoma;
    };
    const Case cases[] = {
        {QStringLiteral("Fernbedienung erkennen"), true},
        {QStringLiteral("Определить пульт"), true},
        {QStringLiteral("Kumandayı algıla"), true},
        {QStringLiteral("Κάντε κλικ για εγκατάσταση"), false},
        {QStringLiteral("π"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QFont asked = skinFont(12, 700);
        const QFont drawn = fontForText(asked, c.text);
        EXPECT_EQ(drawn.family() == "Tahoma", c.tahoma);
        EXPECT_EQ(drawn.pixelSize(), 12);
        EXPECT_TRUE(drawn.bold());
        EXPECT_TRUE(drawn.styleStrategy() & QFont::NoFontMerging);
        // Every letter comes from that one face.
        const QFontMetrics metrics(drawn);
        for (const QChar letter : c.text)
            EXPECT_TRUE(letter.isSpace() || metrics.inFont(letter)) << int(letter.unicode());
    }
}

// A text keeps its pixel height where it fits; where not, it steps down a pixel at a time to four fifths
// of it, then takes its line breaks as spaces, and only then ends in an ellipsis.
TEST_F(SkinTest, TextsFitTheirRoomStepByStep) {
    installSkinFonts();
    const QFont font = skinFont(12);
    const QString sentence = QStringLiteral("Place the remote in front of the programmer.");
    const int width = QFontMetrics(font).horizontalAdvance(sentence);
    const int single = Qt::AlignLeft | Qt::TextSingleLine;
    const int wrapped = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    struct Case {
        const char* name;
        QString text;
        QSize room;
        int flags;
        int height;
        bool elided;
    };
    const Case cases[] = {
        {"fits as asked", sentence, {width + 4, 20}, single, 12, false},
        {"a little too wide steps down", sentence, {width * 11 / 12 + 2, 20}, single, 11, false},
        {"far too wide is cut at the floor", sentence, {width / 2, 20}, single, 10, true},
        {"wraps into a tall room at full size", sentence, {width / 2 + 20, 40}, wrapped, 12, false},
        {"a line break becomes a space in a one-line room",
         "Access error.\nTry later.",
         {300, 16},
         wrapped,
         12,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FittedText fitted = fitText(font, c.text, c.room, c.flags);
        EXPECT_EQ(fitted.font.pixelSize(), c.height);
        EXPECT_EQ(fitted.elided, c.elided);
        EXPECT_EQ(fitted.text.endsWith(QChar(0x2026)), c.elided);
        const QFontMetrics metrics(fitted.font);
        const QRect needed = metrics.boundingRect(QRect(QPoint(), c.room), c.flags, fitted.text);
        EXPECT_LE(needed.width(), c.room.width());
        EXPECT_LE(needed.height(), c.room.height());
    }
}

}  // namespace
}  // namespace quorvel
