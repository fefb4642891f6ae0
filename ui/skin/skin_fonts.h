#pragma once

#include <QFont>
#include <QString>

namespace quorvel {

// The skinned windows' type is Tahoma at fixed pixel heights. installSkinFonts() makes it available where
// the system has it but fontconfig does not list it (the Debian package fonts-wine keeps its metric-
// compatible Tahoma in /usr/share/wine/fonts). fonts-wine's bold face has bold pixels only in its small
// bitmaps and regular-weight outlines, which draw as thin as the regular face; such a face is left out,
// so bold Tahoma is the regular face emboldened by the renderer, spaced to the bold face's widths.
// Without Tahoma the narrowest sans-serif at hand stands in. Call it after the QApplication is created;
// further calls do nothing new.
void installSkinFonts();

// Tahoma with a character height of `pixelHeight` pixels and the given weight (400 normal, 700 bold).
QFont skinFont(int pixelHeight, int weight = 400);

// The font `text` is drawn in: `font` itself when its face has every character of the text, otherwise
// the first stand-in face that has them all (for a language whose script Tahoma lacks), at the same pixel
// height and weight. Either way the font draws the whole text in that one face, never borrowing single
// glyphs from another.
QFont fontForText(const QFont& font, const QString& text);

}  // namespace quorvel
