#include "ui/skin/skin_fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QStringList>

namespace quorvel {
namespace {

const QString kFamily = QStringLiteral("Tahoma");
const QString kRegularFile = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
const QString kBoldFile = QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf");

// The narrowest sans-serifs first, so texts in a stand-in still fit their rectangles.
const QStringList kStandIns = {
    QStringLiteral("DejaVu Sans Condensed"),
    QStringLiteral("Liberation Sans Narrow"),
    QStringLiteral("DejaVu Sans"),
};

// Tahoma Bold's letters are on average this much of an em wider than the regular's (from the advance
// widths of both faces); an emboldened regular face keeps the regular widths unless it is spaced out.
constexpr qreal kBoldExtraAdvance = 0.07;

// The ink a face's outlines put down for a sample text, at a size above any of its bitmaps.
qint64 outlineInk(const QString& file) {
    const QRawFont face(file, 40, QFont::PreferNoHinting);
    if (!face.isValid())
        return 0;
    const QString sample = QStringLiteral("Hamburgefonstiv");
    QGlyphRun run;
    run.setRawFont(face);
    run.setGlyphIndexes(face.glyphIndexesForString(sample));
    QList<QPointF> positions;
    QPointF pen(0, 40);
    for (const QPointF& advance : face.advancesForGlyphIndexes(run.glyphIndexes())) {
        positions.append(pen);
        pen += advance;
    }
    run.setPositions(positions);
    QImage image(qCeil(pen.x()) + 8, 56, QImage::Format_Alpha8);
    image.fill(0);
    QPainter painter(&image);
    painter.drawGlyphRun(QPointF(), run);
    painter.end();
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            ink += line[x];
    }
    return ink;
}

bool hasBoldFace() {
    return QFontDatabase::styles(kFamily).contains(QStringLiteral("Bold"));
}

bool drawable(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category != QChar::Other_Control && category != QChar::Other_Format &&
           category != QChar::Separator_Line && category != QChar::Separator_Paragraph;
}

bool coversText(const QFont& font, const QString& text) {
    QFont exact = font;
    exact.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    const QFontMetrics metrics(exact);
    for (const char32_t c : text.toUcs4()) {
        if (drawable(c) && !metrics.inFontUcs4(c))
            return false;
    }
    return true;
}

}  // namespace

void installSkinFonts() {
    if (!QFontDatabase::hasFamily(kFamily) && QFontDatabase::addApplicationFont(kRegularFile) >= 0) {
        // A bold face whose outlines are no heavier than the regular's would draw bold texts thin.
        const qint64 regularInk = outlineInk(kRegularFile);
        if (outlineInk(kBoldFile) > regularInk + regularInk / 5)
            QFontDatabase::addApplicationFont(kBoldFile);
    }
    if (!QFontDatabase::hasFamily(kFamily))
        QFont::insertSubstitutions(kFamily, kStandIns);
}

QFont skinFont(int pixelHeight, int weight) {
    QFont font(kFamily);
    font.setPixelSize(pixelHeight);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont fontForText(const QFont& font, const QString& text) {
    QFont drawn = font;
    bool covered = coversText(font, text);
    for (qsizetype i = 0; i < kStandIns.size() && !covered; ++i) {
        drawn.setFamilies({kStandIns[i]});
        covered = coversText(drawn, text);
    }
    if (!covered) {
        // No face has every character (a name in a script none of them knows): the renderer's own choice
        // per character beats empty boxes.
        return font;
    }
    if (drawn.family() == kFamily && drawn.bold() && drawn.pixelSize() > 0 &&
        QFontDatabase::hasFamily(kFamily) && !hasBoldFace())
        drawn.setLetterSpacing(QFont::AbsoluteSpacing, kBoldExtraAdvance * drawn.pixelSize());
    drawn.setStyleStrategy(QFont::StyleStrategy(drawn.styleStrategy() | QFont::NoFontMerging));
    return drawn;
}

}  // namespace quorvel
