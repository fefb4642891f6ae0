#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace quorvel::cli {

// Text read from a file (names from the code database, a setup file, the settings, a simulator profile) as
// it may go to `out`: on a terminal its control characters are escaped, so that a file cannot move the
// cursor, clear the screen, ring the bell or retitle the window; into a pipe or a file it goes unchanged,
// since whoever reads it there wants the bytes. Every place that prints such text goes through here.
std::string fileText(std::string_view text, const std::ostream& out);

// The escaped form: C0 controls and DEL as \xHH, C1 controls as \u0080 to \u009f, and bytes that are not
// UTF-8 as \xHH; everything else unchanged.
std::string escapeControls(std::string_view text);

}  // namespace quorvel::cli
