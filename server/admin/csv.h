#pragma once

#include <string>

#include "server/admin/report.h"

namespace quorvel::admin {

// The section's table as CSV (RFC 4180: comma-separated, CRLF line ends, fields quoted where they hold a
// comma, quote or line break). Numbers are written bare; a text that a spreadsheet would read as a formula
// (=, +, -, @ first) gets a leading apostrophe.
std::string sectionCsv(const Section& section);

}  // namespace quorvel::admin
