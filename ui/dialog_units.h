#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace quorvel {

// The plain dialogs are laid out from their template's dialog units, as the desktop's dialog manager does:
// a horizontal unit is a quarter of the font's average character width, a vertical unit an eighth of its
// height.
class DialogUnits {
  public:
    // Tahoma 10 points at 96 dots per inch, the template font of the plain dialogs.
    static QFont templateFont();

    explicit DialogUnits(const QFont& font);

    int x(int units) const { return (units * baseX_ + 2) / 4; }
    int y(int units) const { return (units * baseY_ + 4) / 8; }
    QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    QSize size(int width, int height) const { return {x(width), y(height)}; }

  private:
    int baseX_;
    int baseY_;
};

}  // namespace quorvel
