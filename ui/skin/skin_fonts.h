#pragma once

#include <QFont>

namespace quorvel {

// The skinned windows' type is Tahoma at fixed pixel heights. installSkinFonts() makes it available where
// the system has it but fontconfig does not list it (the Debian package fonts-wine keeps its metric-
// compatible Tahoma in /usr/share/wine/fonts). Without Tahoma, and for the characters a Tahoma lacks,
// the narrowest sans-serif at hand stands in (DejaVu Sans Condensed, Liberation Sans Narrow, then DejaVu
// Sans) so texts still fit their rectangles. Call it after the QApplication is created; further calls do
// nothing new.
void installSkinFonts();

// Tahoma with a character height of `pixelHeight` pixels and the given weight (400 normal, 700 bold).
QFont skinFont(int pixelHeight, int weight = 400);

}  // namespace quorvel
