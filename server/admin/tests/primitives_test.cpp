#include <gtest/gtest.h>

#include "server/admin/charts.h"
#include "server/admin/csv.h"
#include "server/admin/dates.h"
#include "server/admin/form_fields.h"
#include "server/admin/html.h"
#include "server/admin/labels.h"

namespace quorvel::admin {
namespace {

TEST(AdminDates, DaysReadAndWrittenAsCalendarDates) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> day;
    };
    // 2024 is a leap year and 2023 is not. The text must be exactly four, two and two digits:
    // "+026-01-01" has the right length but a sign where a digit belongs.
    const Case cases[] = {
        {"1970-01-01", 0},
        {"2026-12-18", 20805},
        {"2024-02-29", 19782},
        {"2023-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-1-01", std::nullopt},
        {"2026-01-01x", std::nullopt},
        {"", std::nullopt},
        {"+026-01-01", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDay(c.text), c.day) << c.text;
        if (c.day) {
            EXPECT_EQ(formatDay(*c.day), c.text);
        }
    }
    EXPECT_EQ(formatTime(20805 * kSecondsPerDay + 23 * 3600 + 52 * 60 + 31), "2026-12-18 23:52:31");
    // Rounds down and not towards zero: one second before 1970 is on day -1, where plain integer
    // division would give 0.
    EXPECT_EQ(dayOf(-1), -1);
}

TEST(AdminDates, RangeFallsBackToTheLastThirtyDaysAndKeepsItsOrder) {
    const std::int64_t now = 20805 * kSecondsPerDay + 5000;
    const DateRange fallback = dateRangeFrom("", "garbage", now);
    EXPECT_EQ(fallback.lastDay, 20805);
    // Both ends count: days 20776 to 20805 are thirty days. Text that is no date is treated like
    // an empty field.
    EXPECT_EQ(fallback.dayCount(), 30);
    const DateRange reversed = dateRangeFrom("2026-12-10", "2026-12-01", now);
    EXPECT_EQ(formatDay(reversed.firstDay), "2026-12-01");
    EXPECT_EQ(formatDay(reversed.lastDay), "2026-12-10");
    // The end is the first second after the last day, so the 1st to the 10th spans ten full days.
    EXPECT_EQ(reversed.end() - reversed.begin(), 10 * kSecondsPerDay);
    // A longer range is cut to the limit and not refused.
    EXPECT_EQ(dateRangeFrom("1900-01-01", "2026-12-18", now).dayCount(), kLongestRangeDays);
}

TEST(AdminHtml, UploadedTextCannotOpenATagOrLeaveAnAttribute) {
    EXPECT_EQ(escapeHtml("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    // Encoding works byte by byte, so the two UTF-8 bytes of one letter become two escapes.
    EXPECT_EQ(encodeUrlComponent("a b&c=d/\xC3\xA9"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(AdminForms, FieldsAndCookiesAreDecoded) {
    // The body is split into fields before it is decoded; otherwise the %26 would become an & and
    // cut the password short.
    EXPECT_EQ(formField("token=a%2Bb&password=p%26ss+word", "password"), "p&ss word");
    EXPECT_EQ(formField("token=a%2Bb&password=x", "token"), "a+b");
    // The name must match as a whole, and the first of two equal names wins.
    EXPECT_EQ(formField("tokenx=1&token=2&token=3", "token"), "2");
    // Broken escapes are kept as they stand.
    EXPECT_EQ(formField("a=%zz%4", "a"), "%zz%4");
    EXPECT_EQ(formField("a", "a"), "");
    EXPECT_EQ(formField("", "a"), "");
    EXPECT_EQ(cookieValue("x=1; quorvel_admin=abc ; quorvel_adminx=no", "quorvel_admin"), "abc");
    EXPECT_EQ(cookieValue("quorvel_adminx=no", "quorvel_admin"), "");
}

TEST(AdminCsv, FieldsQuotedNumbersBareFormulasDefused) {
    Section s{"t", "T", "", {{"Name"}, {"Share", true}}};
    s.rows.push_back({{"a,\"b\"\nc", std::nullopt, {}}, Cell::percent(0.125)});
    s.rows.push_back({{"=HYPERLINK(\"x\")", std::nullopt, {}}, Cell::number(-3)});
    s.rows.push_back({{"\t=1+1", std::nullopt, {}}, Cell::number(0)});
    EXPECT_EQ(sectionCsv(s),
              "Name,Share\r\n\"a,\"\"b\"\"\nc\",12.5\r\n\"'=HYPERLINK(\"\"x\"\")\",-3\r\n'\t=1+1,0\r\n");
}

TEST(AdminCharts, DrawnFromTheTableWithEveryTextEscaped) {
    Section s{"runs", "Runs <per> day", "", {{"Day"}, {"Succeeded", true}, {"Failed", true}}};
    s.rows.push_back({{"2026-12-17", std::nullopt, {}}, Cell::number(3), Cell::number(1)});
    s.rows.push_back({{"2026-12-18", std::nullopt, {}}, Cell::number(0), Cell::number(2)});
    // Column 0 gives the labels, and columns 1 and 2 give the stacked values.
    s.chart = {ChartKind::stackedDays, 0, {1, 2}};
    const std::string svg = renderChart(s);
    EXPECT_NE(svg.find("<title id=\"runs-wide-title\">Runs &lt;per&gt; day</title>"), std::string::npos);
    std::size_t rects = 0;
    for (std::size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1))
        ++rects;
    EXPECT_EQ(rects, 2 * 3u);  // drawn wide and narrow; a zero draws nothing
    EXPECT_NE(svg.find("2026-12-17\nSucceeded: 3\nFailed: 1"), std::string::npos);
    EXPECT_NE(renderLegend(s).find("Failed"), std::string::npos);

    Section bars{"b", "Bars", "", {{"Name"}, {"Count", true}}};
    bars.rows.push_back({{"<img src=x onerror=alert(1)>", std::nullopt, {}}, Cell::number(5)});
    bars.chart = {ChartKind::bars, 0, {1}};
    const std::string drawn = renderChart(bars);
    EXPECT_EQ(drawn.find("<img"), std::string::npos);
    EXPECT_NE(drawn.find("&lt;img src=x"), std::string::npos);
    // A section with no chart set draws nothing.
    EXPECT_TRUE(renderChart(Section{}).empty());
}

TEST(AdminLabels, VersionsAndErrorTextsFromTheTextTable) {
    // Read from the top: 0x05, 0x01 and 0x0002 give 5.1.2.
    EXPECT_EQ(programVersionText(0x05010002), "5.1.2");
    EXPECT_EQ(errorCodeText(0x20002), "Bad data file (20002). Reinstall the program.");
    // A code without a text of its own falls back to its hexadecimal number.
    EXPECT_EQ(errorCodeText(0xA0001), "Error a0001");
    EXPECT_EQ(errorCodeText(0), "Success");
    // Without a catalogue the labels fall back to numbers, and 0xFFFFFFFF stands for a key that
    // holds no model.
    EXPECT_EQ(modelLabel(nullptr, 42), "model 42");
    EXPECT_EQ(modelLabel(nullptr, 0xFFFFFFFF), "empty key");
    EXPECT_EQ(remoteLabel(nullptr, 0x33440124), "0x33440124");
}

}  // namespace
}  // namespace quorvel::admin
