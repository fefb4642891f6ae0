#pragma once

#include <string>

#include "server/admin/report.h"

namespace quorvel::admin {

inline constexpr int kSeriesColours = 5;  // the stylesheet's series classes s0 to s4

// The section's chart as inline SVG drawn from its table's cells, with a title and a description for screen
// readers and a tooltip on every mark; empty when the section has no chart or no rows. The colours are the
// stylesheet's classes, so the page and the print decide them.
std::string renderChart(const Section& section);

// The legend under a chart with more than one value column, as HTML.
std::string renderLegend(const Section& section);

}  // namespace quorvel::admin
