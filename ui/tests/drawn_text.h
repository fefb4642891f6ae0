#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

namespace quorvel::testing {

// One piece of text as a widget drew it: what it reads, where its ink lies, and the room it was drawn in
// (the widget's rectangle, narrowed by the clip in force), all in the widget's own pixels.
struct DrawnText {
    QString text;
    QRectF ink;
    QRectF room;

    // Pixels by which the ink runs past its room on the worst side; 0 when it lies inside.
    double overflow() const;
    bool elided() const { return text.contains(QChar(0x2026)); }
};

// Paints `widget` alone (not its children) and returns every text it drew. A text cut by the clip it
// was drawn in still shows whole here, so its overflow can be measured.
std::vector<DrawnText> drawnTexts(QWidget& widget);

}  // namespace quorvel::testing
