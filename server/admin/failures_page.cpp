#include <algorithm>
#include <map>

#include "server/admin/pages.h"

namespace quorvel::admin {

namespace {

// Codes with a column of their own in the daily table.
constexpr std::size_t kCodesOverTime = 5;

// A cell without a number: charts take it as 0 and the CSV export writes its text.
Cell text(std::string value) {
    return {std::move(value), std::nullopt, {}};
}

}  // namespace

std::optional<Report> failuresReport(DashboardData& data, const DateRange& range) {
    data.keepDaySums(range);
    const auto codes = data.errorCodes(range);
    const auto perDay = data.errorsPerDay(range);
    const auto firmware = data.firmwareRuns(range);
    if (!codes || !perDay || !firmware)
        return std::nullopt;

    Report report;
    std::int64_t failures = 0;
    for (const ErrorCount& c : *codes)
        failures += c.count;
    report.figures.push_back({"Failed programming runs", std::to_string(failures), "in these days"});
    report.figures.push_back({"Error codes", std::to_string(codes->size()), "different codes"});

    Section byCode{"codes",
                   "Error codes",
                   "Failed programming runs by the code they ended with.",
                   {{"Code", false, true}, {"Message"}, {"Failed runs", true}, {"Share", true}}};
    for (const ErrorCount& c : *codes)
        byCode.rows.push_back({text(hex(c.code)), text(errorCodeText(c.code)), Cell::number(c.count),
                               Cell::percent(failures ? static_cast<double>(c.count) / failures : 0.0)});
    byCode.chart = {ChartKind::bars, 0, {2}};
    report.sections.push_back(std::move(byCode));

    // The most frequent codes each get a line; the rest are summed as "other codes".
    std::vector<std::uint32_t> shown;
    for (std::size_t i = 0; i < codes->size() && i < kCodesOverTime; ++i)
        shown.push_back((*codes)[i].code);
    const bool other = codes->size() > kCodesOverTime;
    Section overTime{"over-time",
                     "Error codes over time",
                     "Failed runs per day for the most frequent codes; the latest day first.",
                     {{"Day", false, true}}};
    for (const std::uint32_t code : shown)
        overTime.columns.push_back({hex(code), true});
    if (other)
        overTime.columns.push_back({"Other codes", true});
    std::map<std::int64_t, std::vector<std::int64_t>> byDay;
    for (const DayErrorCount& d : *perDay) {
        auto& counts = byDay[d.day];
        counts.resize(shown.size() + 1);
        const auto at = std::find(shown.begin(), shown.end(), d.code);
        counts[static_cast<std::size_t>(at - shown.begin())] += d.count;
    }
    for (std::int64_t day = range.lastDay; day >= range.firstDay; --day) {
        std::vector<std::int64_t> counts = byDay[day];
        counts.resize(shown.size() + 1);
        std::vector<Cell> row{text(formatDay(day))};
        for (std::size_t i = 0; i < shown.size() + (other ? 1 : 0); ++i)
            row.push_back(Cell::number(counts[i]));
        overTime.rows.push_back(std::move(row));
    }
    for (std::size_t c = 1; c < overTime.columns.size(); ++c)
        overTime.chart.valueColumns.push_back(c);
    overTime.chart.kind = shown.empty() ? ChartKind::none : ChartKind::lineDays;
    overTime.chart.firstSeries = 1;
    if (shown.empty())
        overTime.rows.clear();
    report.sections.push_back(std::move(overTime));

    Section byFirmware{"firmware",
                       "Programmer firmware",
                       "Programming runs by the version of the programmer that ran them.",
                       {{"Firmware"},
                        {"Runs", true},
                        {"Failed", true},
                        {"Failure rate", true},
                        {"Share of failures", true}}};
    for (const FirmwareRuns& f : *firmware) {
        const std::string version =
            f.versionHigh == 0 && f.versionLow == 0
                ? std::string("not logged")
                : std::to_string(f.versionHigh >> 8) + "." + std::to_string(f.versionHigh & 0xFF) + "." +
                      std::to_string(f.versionLow >> 8) + "." + std::to_string(f.versionLow & 0xFF);
        byFirmware.rows.push_back(
            {text(version), Cell::number(f.runs.runs()), Cell::number(f.runs.failed),
             Cell::percent(f.runs.runs() ? static_cast<double>(f.runs.failed) / f.runs.runs() : 0.0),
             Cell::percent(failures ? static_cast<double>(f.runs.failed) / failures : 0.0)});
    }
    byFirmware.chart = {ChartKind::bars, 0, {4}};  // how the failures split across the versions
    report.sections.push_back(std::move(byFirmware));
    return report;
}

}  // namespace quorvel::admin
