#include "server/admin/charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "server/admin/html.h"

namespace quorvel::admin {

namespace {

constexpr double kDayHeight = 260;
constexpr double kLeft = 48, kRight = 12, kTop = 12, kBottom = 30;
constexpr double kBarRow = 24, kBarValue = 64;
// Estimated advances of the 12 px labels: capitals run wider than the rest.
constexpr double kCharacterWidth = 7.2, kCapitalWidth = 8.8, kLabelPadding = 16;
// Labels are cut this far before the bars.
constexpr double kLabelGap = 10;
constexpr int kYTicks = 4;
// A line chart with more rows than this is drawn without dots.
constexpr std::size_t kMostPointMarks = 62;

// Each chart is drawn twice, for wide screens and print and for phones, so that its type stays readable at
// the size it is shown; the stylesheet shows one of them.
struct Geometry {
    const char* name;
    double width;
    double barLabel;
    // The most day labels drawn under a day chart.
    std::size_t dayLabels;
};
constexpr Geometry kWide{"wide", 720, 230, 8};
constexpr Geometry kNarrow{"narrow", 360, 130, 4};

// One decimal at most, to keep the SVG small: 12.34 gives "12.3" and 12.0 gives "12".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    if (s.ends_with(".0"))
        s.resize(s.size() - 2);
    return s;
}

// A missing cell, a cell without a number and a negative number all count as 0, so no mark gets a
// negative height or width.
double valueOf(const std::vector<Cell>& row, std::size_t column) {
    return column < row.size() && row[column].value ? std::max(0.0, *row[column].value) : 0.0;
}

// Returns a reference, so the fallback is a static string that outlives the call; otherwise the
// result lives as long as the row.
const std::string& textOf(const std::vector<Cell>& row, std::size_t column) {
    static const std::string none;
    return column < row.size() ? row[column].text : none;
}

// The smallest of 1, 2, 5 times a power of ten that holds `top` in kYTicks equal steps.
double axisTop(double top) {
    // An empty chart still needs a positive top, because dayChart divides by it and log10 has no
    // value for zero.
    if (top <= 0)
        return kYTicks;
    const double step = top / kYTicks;
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    // Tried in rising order, so the first fit is the smallest. A top of 37 needs steps of 9.25,
    // which gives 10 and an axis to 40; 130 needs 32.5, which gives 50 and an axis to 200. The
    // lower bound of kYTicks keeps steps at 1 or more, so small counts get whole-number ticks.
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= step)
            return std::max(m * power * kYTicks, static_cast<double>(kYTicks));
    return top;
}

bool startsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not inside a UTF-8 sequence
}

double characterWidth(char c) {
    return c >= 'A' && c <= 'Z' ? kCapitalWidth : kCharacterWidth;
}

double textWidth(const std::string& label) {
    double width = 0;
    for (const char c : label)
        width += startsCharacter(c) ? characterWidth(c) : 0;
    return width;
}

// The label as it fits `width`, cut with "…" where it does not.
std::string shortened(const std::string& label, double width) {
    if (textWidth(label) <= width)
        return label;
    std::size_t cut = 0;
    double used = kCharacterWidth;  // the ellipsis
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (!startsCharacter(label[i]))
            continue;
        used += characterWidth(label[i]);
        if (used > width)
            break;
        cut = i + 1;
        while (cut < label.size() && !startsCharacter(label[cut]))
            ++cut;
    }
    return label.substr(0, cut) + "\u2026";
}

std::string svgOpen(const Section& section, const Geometry& g, double height) {
    std::string out;
    char head[160];
    std::snprintf(head, sizeof head, "<svg class=\"chart %s\" viewBox=\"0 0 %s %s\" role=\"img\" ", g.name,
                  number(g.width).c_str(), number(height).c_str());
    out += head;
    // The geometry's name is part of the id because both drawings of a section land in the same
    // page, and aria-labelledby has to find its own title and description.
    const std::string id = section.id + "-" + g.name;
    out += "aria-labelledby=\"" + id + "-title " + id + "-desc\">";
    out += "<title id=\"" + id + "-title\">";
    appendEscaped(out, section.title);
    out += "</title><desc id=\"" + id + "-desc\">The numbers are in the table beside the chart.</desc>";
    return out;
}

// The rows of a day chart from the first day to the last, whichever order the table shows them in.
std::vector<std::size_t> chronological(const Section& section) {
    std::vector<std::size_t> order(section.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts row indices by label text, which is date order for "YYYY-MM-DD". Being stable, it
    // leaves rows with equal labels in table order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return textOf(section.rows[a], section.chart.labelColumn) <
               textOf(section.rows[b], section.chart.labelColumn);
    });
    return order;
}

// The argument s is the position among the value columns, not the table column. It is shifted by
// firstSeries and wraps round: with firstSeries 1, position 3 gives class 4 and position 4 gives
// class 0.
std::size_t seriesClass(const Section& section, std::size_t s) {
    return (s + section.chart.firstSeries) % kSeriesColours;
}

// A tooltip: the row's label and every drawn value with its column title.
std::string markTitle(const Section& section, const std::vector<Cell>& row,
                      const std::vector<std::size_t>& columns) {
    // The text is gathered raw and escaped once at the end. The column numbers index
    // section.columns directly, so they must exist there, even though a row may be shorter.
    std::string text = textOf(row, section.chart.labelColumn);
    for (const std::size_t c : columns)
        text += "\n" + section.columns[c].title + ": " + textOf(row, c);
    return "<title>" + escapeHtml(text) + "</title>";
}

void appendYAxis(std::string& out, double top, double plotBottom, double plotHeight, double width) {
    // Runs to kYTicks inclusive, which gives five lines with the zero line among them. For a top
    // of 40 they are marked 0, 10, 20, 30 and 40.
    for (int i = 0; i <= kYTicks; ++i) {
        const double v = top * i / kYTicks;
        const double y = plotBottom - plotHeight * i / kYTicks;
        char line[256];
        std::snprintf(line, sizeof line,
                      "<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>"
                      "<text class=\"tick\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>",
                      number(kLeft).c_str(), number(y).c_str(), number(width - kRight).c_str(),
                      number(y).c_str(), number(kLeft - 6).c_str(), number(y + 4).c_str(), number(v).c_str());
        out += line;
    }
}

// Every k-th day's label, "MM-DD", from the row's "YYYY-MM-DD" text.
void appendDayLabels(std::string& out, const Section& section, const std::vector<std::size_t>& order,
                     const Geometry& g, double slot, double plotBottom) {
    const std::size_t n = order.size();
    // Rounded up so that the labels never exceed the limit: 30 days with a limit of 8 give every
    // fourth day and 8 labels, with a limit of 4 every eighth day and 4 labels.
    const std::size_t every = (n + g.dayLabels - 1) / g.dayLabels;
    for (std::size_t i = 0; i < n; i += std::max<std::size_t>(every, 1)) {
        const std::string& day = textOf(section.rows[order[i]], section.chart.labelColumn);
        // Only a text of exactly ten characters loses its year; any other label is shown whole.
        const std::string label = day.size() == 10 ? day.substr(5) : day;
        char text[64];
        std::snprintf(text, sizeof text, "<text class=\"tick\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">",
                      number(kLeft + slot * (i + 0.5)).c_str(), number(plotBottom + 18).c_str());
        out += text;
        appendEscaped(out, label);
        out += "</text>";
    }
}

// Needs at least one row, because the slot width divides by the row count; renderChart sees to
// that.
std::string dayChart(const Section& section, const Geometry& g) {
    const std::vector<std::size_t> order = chronological(section);
    std::vector<std::vector<Cell>> rows;
    for (const std::size_t i : order)
        rows.push_back(section.rows[i]);
    const auto& columns = section.chart.valueColumns;
    const bool stacked = section.chart.kind == ChartKind::stackedDays;
    double top = 0;
    for (const auto& row : rows) {
        // A stacked day is as high as the sum of its values, a line chart only as high as its
        // largest one: 3 and 5 need 8 when stacked, but 5 as lines.
        double sum = 0;
        for (const std::size_t c : columns)
            sum = stacked ? sum + valueOf(row, c) : std::max(sum, valueOf(row, c));
        top = std::max(top, sum);
    }
    top = axisTop(top);
    const double plotBottom = kDayHeight - kBottom, plotHeight = plotBottom - kTop;
    // The width each day gets: 30 days in the wide drawing have (720 - 48 - 12) / 30 = 22 units
    // each.
    const double slot = (g.width - kLeft - kRight) / static_cast<double>(rows.size());
    // SVG's y grows downwards, so 0 maps to plotBottom and top maps to kTop.
    const auto yOf = [&](double v) { return plotBottom - plotHeight * v / top; };

    std::string out = svgOpen(section, g, kDayHeight);
    appendYAxis(out, top, plotBottom, plotHeight, g.width);
    char mark[320];
    if (stacked) {
        // The rest of the slot is the gap between bars. The minimum of one unit keeps bars visible
        // when a long range makes slots very thin.
        const double barWidth = std::max(1.0, slot * 0.72);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += "<g>" + markTitle(section, rows[i], columns);
            // The height already stacked, in values rather than units. Each segment starts where
            // the previous one ended, so the column order is the order from the bottom up.
            double base = 0;
            for (std::size_t s = 0; s < columns.size(); ++s) {
                const double v = valueOf(rows[i], columns[s]);
                if (v <= 0)
                    continue;
                // A rect is placed by its upper edge, hence y comes from base + v and the height
                // from the difference of both edges.
                std::snprintf(
                    mark, sizeof mark, "<rect class=\"s%zu\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>",
                    seriesClass(section, s), number(kLeft + slot * i + (slot - barWidth) / 2).c_str(),
                    number(yOf(base + v)).c_str(), number(barWidth).c_str(),
                    number(yOf(base) - yOf(base + v)).c_str());
                out += mark;
                base += v;
            }
            out += "</g>";
        }
    } else {
        for (std::size_t s = 0; s < columns.size(); ++s) {
            // A string of its own, since it grows with the number of days and would not fit the
            // fixed buffer.
            std::string points;
            for (std::size_t i = 0; i < rows.size(); ++i)
                points += (i ? " " : "") + number(kLeft + slot * (i + 0.5)) + "," +
                          number(yOf(valueOf(rows[i], columns[s])));
            std::snprintf(mark, sizeof mark, "<polyline class=\"line s%zu\" points=\"",
                          seriesClass(section, s));
            out += mark + points + "\"/>";
            // A dot on each day with something to count, so that a lone day does not vanish in the axis.
            if (rows.size() > kMostPointMarks)
                continue;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (valueOf(rows[i], columns[s]) <= 0)
                    continue;
                std::snprintf(mark, sizeof mark, "<circle class=\"s%zu\" cx=\"%s\" cy=\"%s\" r=\"3\"/>",
                              seriesClass(section, s), number(kLeft + slot * (i + 0.5)).c_str(),
                              number(yOf(valueOf(rows[i], columns[s]))).c_str());
                out += mark;
            }
        }
        // One invisible column per day carries the day's tooltip.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Written after the lines and dots because later SVG elements lie on top. The rect is
            // left open here so that the tooltip's title becomes its child.
            std::snprintf(mark, sizeof mark,
                          "<rect class=\"hover\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\">",
                          number(kLeft + slot * i).c_str(), number(kTop).c_str(), number(slot).c_str(),
                          number(plotHeight).c_str());
            out += mark + markTitle(section, rows[i], columns) + "</rect>";
        }
    }
    std::snprintf(mark, sizeof mark, "<line class=\"axis\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>",
                  number(kLeft).c_str(), number(plotBottom).c_str(), number(g.width - kRight).c_str(),
                  number(plotBottom).c_str());
    out += mark;
    appendDayLabels(out, section, order, g, slot, plotBottom);
    return out + "</svg>";
}

std::string barChart(const Section& section, const Geometry& g) {
    const auto& rows = section.rows;
    const std::size_t column = section.chart.valueColumns.front();
    double top = 0;
    for (const auto& row : rows)
        top = std::max(top, valueOf(row, column));
    top = top > 0 ? top : 1;
    const double height = kBarRow * static_cast<double>(rows.size()) + 8;
    // The label column is as wide as the longest label needs, up to the geometry's width.
    double longest = 0;
    for (const auto& row : rows)
        longest = std::max(longest, textWidth(textOf(row, section.chart.labelColumn)));
    const double labelWidth = std::min(g.barLabel, kLabelPadding + longest);
    const double plotWidth = g.width - labelWidth - kBarValue;
    std::string out = svgOpen(section, g, height);
    // Labels start at the left edge; one too long for its column is shortened, and the clip keeps an estimate
    // that fell short off the bars.
    const std::string clip = section.id + "-" + g.name + "-labels";
    char mark[320];
    std::snprintf(mark, sizeof mark,
                  "<defs><clipPath id=\"%s\"><rect x=\"0\" y=\"0\" width=\"%s\" height=\"%s\"/>"
                  "</clipPath></defs>",
                  clip.c_str(), number(labelWidth - kLabelGap).c_str(), number(height).c_str());
    out += mark;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double y = 4 + kBarRow * static_cast<double>(i);
        const double v = valueOf(rows[i], column);
        const double w = std::max(v > 0 ? 1.0 : 0.0, plotWidth * v / top);
        out += "<g>" + markTitle(section, rows[i], {column});
        std::snprintf(mark, sizeof mark, "<text class=\"label\" x=\"0\" y=\"%s\" clip-path=\"url(#%s)\">",
                      number(y + kBarRow / 2 + 4).c_str(), clip.c_str());
        out += mark;
        appendEscaped(out, shortened(textOf(rows[i], section.chart.labelColumn), labelWidth - kLabelGap));
        std::snprintf(mark, sizeof mark,
                      "</text><rect class=\"bar\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" rx=\"3\"/>"
                      "<text class=\"value\" x=\"%s\" y=\"%s\">",
                      number(labelWidth).c_str(), number(y + 3).c_str(), number(w).c_str(),
                      number(kBarRow - 6).c_str(), number(labelWidth + w + 6).c_str(),
                      number(y + kBarRow / 2 + 4).c_str());
        out += mark;
        appendEscaped(out, textOf(rows[i], column));
        out += "</text></g>";
    }
    return out + "</svg>";
}

}  // namespace

// The checks guard the builders, which divide by the row count or take the first value column. Any
// kind other than none and bars is drawn as a day chart.
std::string renderChart(const Section& section) {
    if (section.chart.kind == ChartKind::none || section.rows.empty() || section.chart.valueColumns.empty())
        return {};
    if (section.chart.kind == ChartKind::bars)
        return barChart(section, kWide) + barChart(section, kNarrow);
    return dayChart(section, kWide) + dayChart(section, kNarrow);
}

// A single series needs no legend. Entries follow the order of valueColumns, the same positions
// the marks use for their classes.
std::string renderLegend(const Section& section) {
    if (section.chart.kind == ChartKind::none || section.chart.valueColumns.size() < 2)
        return {};
    std::string out = "<ul class=\"legend\">";
    const auto& columns = section.chart.valueColumns;
    for (std::size_t s = 0; s < columns.size(); ++s) {
        out += "<li><span class=\"swatch s" + std::to_string(seriesClass(section, s)) + "\"></span>";
        appendEscaped(out, section.columns[columns[s]].title);
        out += "</li>";
    }
    return out + "</ul>";
}

}  // namespace quorvel::admin
