#include "ui/skin/text_fit.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <optional>

#include "ui/skin/skin_fonts.h"

namespace quorvel {
namespace {

// The smallest height a text is stepped down to, as a fraction of the height asked for.
constexpr int kFloorNumerator = 4;
constexpr int kFloorDenominator = 5;

bool wraps(int flags) {
    return (flags & Qt::TextWordWrap) && !(flags & Qt::TextSingleLine);
}

// The text's fit at the font's size, or nothing when it does not fit. Accents above capitals and the
// tails of descenders may reach beyond the lines' boxes: their ink must fit too.
std::optional<FittedText> fitAsIs(const QFont& font, const QString& text, QSize room, int flags) {
    const QFontMetrics metrics(font);
    const QRect needed = metrics.boundingRect(QRect(QPoint(), room), flags, text);
    const QRect ink = metrics.tightBoundingRect(text);
    const int above = std::max(0, -(ink.top() + metrics.ascent()));
    const int below = std::max(0, ink.bottom() + 1 - metrics.descent());
    if (needed.width() > room.width() || needed.height() + above + below > room.height())
        return std::nullopt;
    FittedText fitted{font, text};
    if (!(flags & (Qt::AlignVCenter | Qt::AlignBottom)))
        fitted.shiftDown = above;
    return fitted;
}

// The lines of `text` broken at `width`, for as many lines as `height` holds; the last kept line takes
// the rest of the text, cut with an ellipsis.
QString elideIntoLines(const QFont& font, const QString& text, QSize room, int flags) {
    const QFontMetrics metrics(font);
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int lineCount = wraps(flags) ? std::max(1, room.height() / metrics.lineSpacing()) : 1;
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    int consumed = 0;
    for (int i = 0; i < lineCount - 1; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(room.width());
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    lines.append(metrics.elidedText(flat.mid(consumed).trimmed(), Qt::ElideRight, room.width()));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

FittedText fitText(const QFont& font, const QString& text, QSize room, int flags) {
    const QFont face = fontForText(font, text);
    if (text.isEmpty() || face.pixelSize() <= 0)
        return {face, text};
    const int asked = face.pixelSize();
    const int floor = std::max(1, (asked * kFloorNumerator + kFloorDenominator - 1) / kFloorDenominator);
    QStringList tries{text};
    if (text.contains(QLatin1Char('\n')))
        tries.append(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    const auto atHeight = [&](int height) {
        QFont sized = face;
        sized.setPixelSize(height);
        // Spacing set in pixels shrinks with the letters.
        if (face.letterSpacingType() == QFont::AbsoluteSpacing)
            sized.setLetterSpacing(QFont::AbsoluteSpacing, face.letterSpacing() * height / asked);
        return sized;
    };
    for (const QString& shown : tries) {
        for (int height = asked; height >= floor; --height) {
            if (auto fitted = fitAsIs(atHeight(height), shown, room, flags))
                return *fitted;
        }
    }
    const QFont smallest = atHeight(floor);
    const QString shortened = elideIntoLines(smallest, text, room, flags);
    return {smallest, shortened, 0, shortened.endsWith(QChar(0x2026))};
}

}  // namespace quorvel
