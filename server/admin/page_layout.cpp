#include "server/admin/page_layout.h"

#include <algorithm>
#include <array>

#include "server/admin/charts.h"
#include "server/admin/html.h"

namespace quorvel::admin {

namespace {

struct NavEntry {
    PageId page;
    std::string_view title;
    std::string_view path;
};

// The header shows the entries in this order; the size in the type has to change with the list.
constexpr std::array<NavEntry, 4> kNavigation{{
    {PageId::overview, "Overview", "/admin/"},
    {PageId::remotes, "Remotes and models", "/admin/remotes"},
    {PageId::failures, "Failures", "/admin/failures"},
    {PageId::installations, "Installations", "/admin/installations"},
}};

std::string head(std::string_view title) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    appendEscaped(out, title);
    out += " \u00b7 Quorvel dashboard</title><link rel=\"stylesheet\" href=\"/admin/style.css\"></head>";
    return out;
}

std::string brand() {
    return "<a class=\"brand\" href=\"/admin/\"><span class=\"mark\" aria-hidden=\"true\"></span>Quorvel "
           "<span>dashboard</span></a>";
}

// The result is already escaped for an attribute. Passed through appendEscaped, its ampersand
// would be escaped a second time and the link would lose its end date.
std::string rangeQuery(const DateRange& range) {
    return "from=" + formatDay(range.firstDay) + "&amp;to=" + formatDay(range.lastDay);
}

// What a table in a phone's page (390 px) shows side by side: 48 characters of its 12 px type.
constexpr std::size_t kPhoneTableCharacters = 48;
constexpr std::size_t kCellPadding = 2;     // characters
constexpr std::size_t kNarrowestText = 16;  // a text broken narrower reads badly

std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::size_t longestWord(std::string_view text) {
    std::size_t longest = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        longest = std::max(longest, characters(text.substr(at, end - at)));
        at = end + 1;
    }
    return longest;
}

// Whether the table's columns fit side by side on a phone at their narrowest: headings and texts broken
// between words (texts no narrower than kNarrowestText), numbers and unbroken texts whole. A table that does
// not is shown there as one block per row, each cell under its column's name.
bool fitsPhone(const Section& s) {
    std::size_t width = 0;
    for (std::size_t c = 0; c < s.columns.size(); ++c) {
        const Column& column = s.columns[c];
        std::size_t widest = longestWord(column.title);
        for (const auto& row : s.rows) {
            if (c >= row.size())
                continue;
            const std::string& text = row[c].text;
            widest = std::max(widest, column.numeric || column.nowrap
                                          ? characters(text)
                                          : std::min(longestWord(text), kNarrowestText));
        }
        width += widest + kCellPadding;
    }
    return width <= kPhoneTableCharacters;
}

void appendTable(std::string& out, const Section& s) {
    const bool stacked = !fitsPhone(s);
    out += stacked ? "<div class=\"table-box stack\"><table><thead><tr>"
                   : "<div class=\"table-box\"><table><thead><tr>";
    for (const Column& c : s.columns) {
        out += c.numeric ? "<th scope=\"col\" class=\"num\">" : "<th scope=\"col\">";
        appendEscaped(out, c.title);
        out += "</th>";
    }
    out += "</tr></thead><tbody>";
    for (const auto& row : s.rows) {
        out += "<tr>";
        for (std::size_t i = 0; i < row.size(); ++i) {
            const bool numeric = i < s.columns.size() && s.columns[i].numeric;
            const bool nowrap = i < s.columns.size() && s.columns[i].nowrap;
            out += i == 0 ? "<th scope=\"row\"" : "<td";
            if (stacked && i > 0 && i < s.columns.size()) {
                out += " data-label=\"";
                appendEscaped(out, s.columns[i].title);
                out += "\"";
            }
            out += numeric ? " class=\"num\">" : nowrap ? " class=\"nowrap\">" : ">";
            if (!row[i].link.empty()) {
                out += "<a href=\"";
                appendEscaped(out, row[i].link);
                out += "\">";
            }
            appendEscaped(out, row[i].text);
            if (!row[i].link.empty())
                out += "</a>";
            out += i == 0 ? "</th>" : "</td>";
        }
        out += "</tr>";
    }
    out += "</tbody></table></div>";
}

void appendSection(std::string& out, const PageFrame& frame, const Section& s) {
    // The section's id serves twice: as the anchor in the page and as the csv value in the
    // download link.
    out += "<section class=\"block\" id=\"";
    appendEscaped(out, s.id);
    out += "\"><div class=\"block-head\"><h2>";
    appendEscaped(out, s.title);
    out += "</h2><a class=\"csv\" download href=\"";
    appendEscaped(out, frame.path);
    // The question mark is added here, so frame.path must come without a query of its own.
    out += "?csv=";
    appendEscaped(out, s.id);
    out += "&amp;" + rangeQuery(frame.range) + "\">CSV</a></div>";
    if (!s.note.empty()) {
        out += "<p class=\"note\">";
        appendEscaped(out, s.note);
        out += "</p>";
    }
    // An empty section keeps its heading and CSV link but has neither chart nor table. It closes
    // its own tag because the end of the function is not reached.
    if (s.rows.empty()) {
        out += "<p class=\"empty\">";
        appendEscaped(out, s.emptyText);
        out += "</p></section>";
        return;
    }
    // A table of four columns or more needs the width: its chart goes above it.
    const std::string chart = renderChart(s);
    const std::string layout =
        s.columns.size() >= 4 ? "<div class=\"pair stacked\">" : "<div class=\"pair\">";
    // Without a chart the table stands alone. Either branch opens exactly one div, which the
    // append after the table closes.
    out += chart.empty() ? "<div class=\"single\">"
                         : layout + "<figure>" + chart + renderLegend(s) + "</figure>";
    appendTable(out, s);
    out += "</div></section>";
}

}  // namespace

std::string renderPage(const PageFrame& frame, const Report& report) {
    std::string out = head(frame.title);
    out += "<body><header class=\"top\"><div class=\"bar\">" + brand() + "<nav aria-label=\"Pages\">";
    for (const NavEntry& n : kNavigation) {
        out += "<a href=\"" + std::string(n.path) + "\"";
        // Marks the entry the reader is on. A frame whose page is not set marks Overview, the
        // default.
        if (n.page == frame.page)
            out += " aria-current=\"page\"";
        out += ">" + std::string(n.title) + "</a>";
    }
    out +=
        "</nav><form class=\"logout\" method=\"post\" action=\"/admin/logout\">"
        "<input type=\"hidden\" name=\"token\" value=\"";
    appendEscaped(out, frame.formToken);
    out +=
        "\"><button type=\"submit\">Log out</button></form></div></header><main><div "
        "class=\"title-row\"><h1>";
    appendEscaped(out, frame.title);
    // The field names from and to match those in rangeQuery, so the form and the CSV links ask for
    // days in the same way.
    out += "</h1><form class=\"dates\" method=\"get\" action=\"";
    appendEscaped(out, frame.path);
    out += "\"><label>From <input type=\"date\" name=\"from\" value=\"" + formatDay(frame.range.firstDay) +
           "\"></label><label>To <input type=\"date\" name=\"to\" value=\"" + formatDay(frame.range.lastDay) +
           "\"></label><button type=\"submit\">Show</button></form></div>";
    if (frame.installationFinder) {
        out +=
            "<form class=\"find\" method=\"get\" action=\"/admin/installations\"><label>Installation Id "
            "<input name=\"id\" inputmode=\"numeric\" pattern=\"[0-9]+\" required></label>"
            "<button type=\"submit\">Open</button></form>";
    }
    if (!frame.message.empty()) {
        out += "<p class=\"message\">";
        appendEscaped(out, frame.message);
        out += "</p>";
    }
    if (!report.figures.empty()) {
        out += "<dl class=\"figures\">";
        // The length of a value is measured in bytes: "5.1.2" has 5 and keeps the normal style,
        // "2026-12-01 08:00:00" has 19 and gets the long one.
        for (const Figure& f : report.figures) {
            out += "<div><dt>";
            appendEscaped(out, f.label);
            // Dates and times take two lines at the size of a count.
            out += f.value.size() > 12 ? "</dt><dd class=\"long\">" : "</dt><dd>";
            appendEscaped(out, f.value);
            out += "</dd>";
            if (!f.detail.empty()) {
                out += "<dd class=\"detail\">";
                appendEscaped(out, f.detail);
                out += "</dd>";
            }
            out += "</div>";
        }
        out += "</dl>";
    }
    for (const Section& s : report.sections)
        appendSection(out, frame, s);
    out += "</main><footer>Days and times are UTC. " + formatDay(frame.range.firstDay) + " to " +
           formatDay(frame.range.lastDay) + ".</footer></body></html>\n";
    return out;
}

// Takes its token as an argument instead of from a PageFrame, and leaves out the navigation and
// the logout form.
std::string renderLoginPage(std::string_view formToken, std::string_view message) {
    std::string out = head("Log in");
    out += "<body class=\"login\"><main><form class=\"login-box\" method=\"post\" action=\"/admin/login\">" +
           brand() + "<h1>Log in</h1>";
    if (!message.empty()) {
        out += "<p class=\"message\" role=\"alert\">";
        appendEscaped(out, message);
        out += "</p>";
    }
    out += "<input type=\"hidden\" name=\"token\" value=\"";
    appendEscaped(out, formToken);
    out +=
        "\"><label for=\"password\">Admin password</label>"
        "<input id=\"password\" type=\"password\" name=\"password\" autocomplete=\"current-password\" "
        "required autofocus><button type=\"submit\">Log in</button></form></main></body></html>\n";
    return out;
}

// Needs no token because it holds no form; the way on is the link back.
std::string renderNoticePage(std::string_view title, std::string_view message) {
    std::string out = head(title);
    out += "<body class=\"login\"><main><div class=\"login-box\">" + brand() + "<h1>";
    appendEscaped(out, title);
    out += "</h1><p class=\"message\">";
    appendEscaped(out, message);
    out += "</p><p><a href=\"/admin/\">Back to the dashboard</a></p></div></main></body></html>\n";
    return out;
}

}  // namespace quorvel::admin
