#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

#include "ui/skin/skin_fonts.h"

namespace quorvel {

namespace {

constexpr int kTemplateFontPixels = 13;  // 10 points at 96 dots per inch
constexpr auto kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

QFont DialogUnits::templateFont() {
    return skinFont(kTemplateFontPixels);
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width over the alphabet, rounded as the dialog manager rounds it.
    baseX_ = (metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / 26 + 1) / 2;
    baseY_ = metrics.height();
}

}  // namespace quorvel
