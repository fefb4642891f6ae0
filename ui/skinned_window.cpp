/*
 * Builds the picture ground and the Ok button that skinned windows share. The background comes
 * first, as it fixes the window size from which the button's place is worked out; both widgets are
 * children of the window, which deletes them.
 */
#include "ui/skinned_window.h"

#include <QLabel>

#include "ui/controls/skin_button.h"
#include "ui/skin/picture_catalogue.h"
#include "ui/skin/skin.h"

namespace quorvel {

QLabel* addBackground(QWidget& window, const Skin& skin, int pictureId) {
    window.setFixedSize(skin.size(pictureId));
    auto* background = new QLabel(&window);
    background->setPixmap(skin.pixmap(pictureId, window.devicePixelRatioF()));
    background->setGeometry(window.rect());
    background->lower();
    return background;
}

SkinButton* addOkButton(QWidget& window, const Skin& skin, const QFont& font, const QString& caption) {
    const int w = window.width();
    const int h = window.height();
    auto* ok = new SkinButton(skin, &window);
    // A window of 400 by 300 gets its button at (260, 252), 120 wide and 28 high.
    ok->setGeometry(fromEdges(w - 140, h - 48, w - 20, h - 20));
    ok->loadPictures(picture::kOkButton, picture::kOkButton, picture::kOkButton, picture::kOkButton);
    ok->setFontDescription(font);
    ok->setTextColor(Qt::white);
    ok->setTextOffset(0);
    ok->setCaption(caption);
    ok->setFocusPolicy(Qt::StrongFocus);
    return ok;
}

}  // namespace quorvel
