#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace quorvel {

class Skin;
class SkinButton;

// Pieces shared by the small skinned windows.

// A rectangle given by its edges (left, top, right, bottom), as the windows' control tables give them.
inline QRect fromEdges(int left, int top, int right, int bottom) {
    return {left, top, right - left, bottom - top};
}

// Sizes `window` to the skin picture `pictureId` and puts the picture under every other control.
QLabel* addBackground(QWidget& window, const Skin& skin, int pictureId);

// The Ok button of a skinned window, at (W - 140, H - 48, W - 20, H - 20): white caption on picture 191.
SkinButton* addOkButton(QWidget& window, const Skin& skin, const QFont& font, const QString& caption);

}  // namespace quorvel
