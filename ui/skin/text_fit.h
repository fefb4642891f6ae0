#pragma once

#include <QFont>
#include <QRect>
#include <QString>

namespace quorvel {

// A text made to fit a rectangle: the font and text to draw there, and how far down to draw them.
struct FittedText {
    QFont font;
    QString text;
    // Pixels to move the text down, so the accents of a top-aligned first line stay inside.
    int shiftDown = 0;
    // The text was cut short with an ellipsis; the whole of it belongs in the control's tip.
    bool elided = false;
};

// Fits `text` into a rectangle of `room` drawn with `flags` (alignment and text flags as for
// QPainter::drawText), in the face fontForText() picks for it: at the font's pixel height if it fits,
// else one pixel smaller at a time down to four fifths of it, first with its line breaks and then with
// them as spaces. A text that fits at none of these ends in an ellipsis at the smallest, in as many
// lines as the room holds.
FittedText fitText(const QFont& font, const QString& text, QSize room, int flags);

}  // namespace quorvel
