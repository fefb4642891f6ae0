#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::admin {

// One table cell: the text as shown and exported, its number where it has one (charts draw from it), and a
// link inside the dashboard where the cell leads somewhere.
struct Cell {
    std::string text;
    std::optional<double> value;
    std::string link;

    static Cell number(long long n);
    static Cell percent(double share);  // share 0..1, shown with one decimal
};

struct Column {
    std::string title;
    bool numeric = false;
    bool nowrap = false;  // short texts (times, kinds) that read badly when broken
};

enum class ChartKind {
    none,
    bars,         // one horizontal bar per row
    stackedDays,  // one stacked bar per row, a row per day
    lineDays,     // one line per value column, a row per day
};

// Which columns a chart draws. The chart is drawn from the table's own cells, so the numbers beside it are
// the numbers it shows.
struct Chart {
    ChartKind kind = ChartKind::none;
    std::size_t labelColumn = 0;
    std::vector<std::size_t> valueColumns;
    std::size_t firstSeries =
        0;  // the colour of the first value column: 0 green, 1 red, then amber, blue, purple
};

// One block of a page: a table with an optional chart, filtered by the page's dates and exportable as CSV
// under its id.
struct Section {
    std::string id;
    std::string title;
    std::string note;  // a line under the title: what is counted
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows{};
    Chart chart{};
    std::string emptyText = "Nothing recorded in these days.";
};

// A page's figures that stand alone (seen in 7 days, seen in 30 days, ...).
struct Figure {
    std::string label;
    std::string value;
    std::string detail;
};

struct Report {
    std::vector<Figure> figures;
    std::vector<Section> sections;

    const Section* section(std::string_view id) const;
};

}  // namespace quorvel::admin
