/*
 * Builds the overview report: activity per day, success by remote family and the spread of program
 * and database versions. All six queries run before anything is built, and one without an answer
 * drops the report. Exchanges and runs are then summed into ordered maps, which become sections
 * whose charts name their columns by index. The two "Seen in" figures count back from now;
 * everything else follows the chosen range.
 */
#include <map>

#include "server/admin/pages.h"

namespace quorvel::admin {

namespace {

Cell dayCell(std::int64_t day) {
    return {formatDay(day), std::nullopt, {}};
}

// Every day of the range, the latest first, days without records as zero, so that charts keep their time
// axis.
template <typename Value>
std::vector<std::pair<std::int64_t, Value>> everyDay(const std::map<std::int64_t, Value>& byDay,
                                                     const DateRange& range) {
    std::vector<std::pair<std::int64_t, Value>> days;
    // Both ends are included. For days 100 to 102 with a record on 101 only, the result is 102
    // with zero, 101 with its value and 100 with zero. Map entries outside the range are dropped.
    for (std::int64_t day = range.lastDay; day >= range.firstDay; --day) {
        const auto found = byDay.find(day);
        days.emplace_back(day, found == byDay.end() ? Value{} : found->second);
    }
    return days;
}

void add(RunCounts& to, const RunCounts& more) {
    to.succeeded += more.succeeded;
    to.failed += more.failed;
}

// Serves both version tables; label turns the stored number into text, since programs and
// databases are written differently. Rows keep the order they arrive in, so "newest first" depends
// on the query.
Section versionSection(std::string id, std::string title, const std::vector<VersionShare>& versions,
                       std::string (*label)(std::uint32_t)) {
    Section s{std::move(id),
              std::move(title),
              "Installations seen in these days, by the version they reported last; the newest first.",
              {{"Version"}, {"Installations", true}, {"Share of the field", true}}};
    // The shares are parts of this sum: 30 and 10 installations give 0.75 and 0.25. The cast below
    // matters, as whole-number division would give 0 for both.
    std::int64_t total = 0;
    for (const VersionShare& v : versions)
        total += v.installations;
    for (const VersionShare& v : versions)
        s.rows.push_back({{label(v.version), std::nullopt, {}},
                          Cell::number(v.installations),
                          Cell::percent(total ? static_cast<double>(v.installations) / total : 0.0)});
    // Column 0 holds the bar labels and column 2, the share, their values; these indexes must
    // change when the columns do.
    s.chart = {ChartKind::bars, 0, {2}};
    return s;
}

}  // namespace

std::optional<Report> overviewReport(DashboardData& data, const DateRange& range, std::int64_t now) {
    // now is in seconds, so these windows end at this moment and do not follow the date range.
    const auto seen7 = data.installationsSeenSince(now - 7 * kSecondsPerDay);
    const auto seen30 = data.installationsSeenSince(now - 30 * kSecondsPerDay);
    const auto exchanges = data.exchangesPerDay(range);
    const auto runs = data.programmingRuns(range);
    const auto programs = data.programVersions(range);
    const auto databases = data.databaseVersions(range);
    if (!seen7 || !seen30 || !exchanges || !runs || !programs || !databases)
        return std::nullopt;
    std::map<std::int64_t, std::int64_t> exchangesByDay;
    for (const DayCount& d : *exchanges)
        exchangesByDay[d.day] += d.count;
    std::map<std::int64_t, RunCounts> runsByDay;
    std::map<std::string, RunCounts> runsByFamily;
    RunCounts all;
    // One row covers a day and a family, so it is added to both groupings and to the overall sum.
    for (const DayFamilyRuns& r : *runs) {
        add(runsByDay[r.day], r.runs);
        add(runsByFamily[r.family], r.runs);
        add(all, r.runs);
    }

    Report report;
    report.figures.push_back({"Seen in 7 days", std::to_string(*seen7), "installations, up to now"});
    report.figures.push_back({"Seen in 30 days", std::to_string(*seen30), "installations, up to now"});
    report.figures.push_back({"Programming runs", std::to_string(all.runs()), "in these days"});
    // A dash stands for no runs at all, which a rate of 0 could not tell apart from all runs
    // having failed.
    report.figures.push_back(
        {"Succeeded", all.runs() ? Cell::percent(static_cast<double>(all.succeeded) / all.runs()).text : "-",
         "of the runs in these days"});
    // front() is the newest version only because the query lists them in that order. An empty list
    // has no front, so the figure is then left out.
    if (!programs->empty()) {
        report.figures.push_back({"Newest program", programVersionText(programs->front().version),
                                  std::to_string(programs->front().installations) + " installations run it"});
    }
    if (!databases->empty()) {
        report.figures.push_back(
            {"Newest database", formatDay(dayOf(databases->front().version)),
             std::to_string(databases->front().installations) + " installations have it"});
    }

    Section exchangeSection{"exchanges",
                            "Exchanges per day",
                            "Update exchanges stored, by the day they came in; the latest day first.",
                            {{"Day", false, true}, {"Exchanges", true}}};
    for (const auto& [day, count] : everyDay(exchangesByDay, range))
        exchangeSection.rows.push_back({dayCell(day), Cell::number(count)});
    exchangeSection.chart = {ChartKind::lineDays, 0, {1}};

    Section runSection{"runs",
                       "Programming runs per day",
                       "Runs logged by the installations, by the day the run ended; the latest day first.",
                       {{"Day", false, true}, {"Succeeded", true}, {"Failed", true}}};
    for (const auto& [day, counts] : everyDay(runsByDay, range))
        runSection.rows.push_back(
            {dayCell(day), Cell::number(counts.succeeded), Cell::number(counts.failed)});
    runSection.chart = {ChartKind::stackedDays, 0, {1, 2}};

    Section familySection{
        "families",
        "Success rate by remote family",
        "Programming runs in these days.",
        {{"Family"}, {"Runs", true}, {"Succeeded", true}, {"Failed", true}, {"Success rate", true}}};
    for (const auto& [family, counts] : runsByFamily)
        familySection.rows.push_back(
            {{family, std::nullopt, {}},
             Cell::number(counts.runs()),
             Cell::number(counts.succeeded),
             Cell::number(counts.failed),
             Cell::percent(counts.runs() ? static_cast<double>(counts.succeeded) / counts.runs() : 0.0)});
    familySection.chart = {ChartKind::bars, 0, {4}};

    // The order of these calls is the order on the page. The sections are moved from, so nothing
    // may read them afterwards.
    report.sections.push_back(std::move(runSection));
    report.sections.push_back(std::move(exchangeSection));
    report.sections.push_back(std::move(familySection));
    report.sections.push_back(versionSection("programs", "Program versions", *programs, programVersionText));
    report.sections.push_back(versionSection("databases", "Database versions", *databases, databaseDateText));
    return report;
}

}  // namespace quorvel::admin
