#include "server/admin/csv.h"

#include <cstdio>
#include <string_view>

namespace quorvel::admin {

namespace {

// Numbers without their display form (a percentage exports as 12.5, not "12.5 %").
std::string numberText(double value) {
    char text[32];
    // Whole values take the integer form to keep all their digits; "%.6g" would turn 1234567 into
    // 1.23457e+06.
    if (value == static_cast<double>(static_cast<long long>(value)))
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    else
        std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

void appendField(std::string& out, const std::string& text) {
    std::string field = text;
    // A spreadsheet reads these openings as a formula (a tab or carriage return before one as well).
    if (!field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos)
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string sectionCsv(const Section& section) {
    std::string out;
    for (std::size_t i = 0; i < section.columns.size(); ++i) {
        if (i)
            out += ',';
        appendField(out, section.columns[i].title);
    }
    out += "\r\n";
    for (const auto& row : section.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                out += ',';
            // An empty cell still leaves its comma, which keeps later fields in their columns.
            if (row[i].value)
                out += numberText(*row[i].value);
            else
                appendField(out, row[i].text);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace quorvel::admin
