#include "ui/skin/skin_fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace quorvel {
namespace {

const QString kFamily = QStringLiteral("Tahoma");

// Where font packages outside fontconfig's folders keep Tahoma.
const QStringList kTahomaFiles = {
    QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
    QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"),
};

const QStringList kFallbacks = {
    QStringLiteral("DejaVu Sans Condensed"),
    QStringLiteral("Liberation Sans Narrow"),
    QStringLiteral("DejaVu Sans"),
};

}  // namespace

void installSkinFonts() {
    if (!QFontDatabase::hasFamily(kFamily)) {
        for (const QString& file : kTahomaFiles) {
            QFontDatabase::addApplicationFont(file);  // a missing file only returns -1
        }
    }
    if (!QFontDatabase::hasFamily(kFamily)) {
        QFont::insertSubstitutions(
            kFamily, {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans")});
    }
}

QFont skinFont(int pixelHeight, int weight) {
    QFont font(kFamily);
    font.setPixelSize(pixelHeight);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace quorvel
