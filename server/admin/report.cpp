/*
 * Makes table cells that carry both a text and a number for the charts, and finds a report's
 * section by its id.
 */
#include "server/admin/report.h"

#include <cstdio>

namespace quorvel::admin {

Cell Cell::number(long long n) {
    return {std::to_string(n), static_cast<double>(n), {}};
}

// The number is kept in percent too: a share of 0.256 gives "25.6 %" and the value 25.6.
Cell Cell::percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", share * 100.0);
    return {text, share * 100.0, {}};
}

const Section* Report::section(std::string_view id) const {
    for (const Section& s : sections)
        if (s.id == id)
            return &s;
    // An unknown id gives null, which the caller must check.
    return nullptr;
}

}  // namespace quorvel::admin
