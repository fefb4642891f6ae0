#include "server/admin/pages.h"

namespace quorvel::admin {

namespace {

// A cell without a number: charts have no value to draw from it, and it has no link.
Cell text(std::string value) {
    return {std::move(value), std::nullopt, {}};
}

// Shared by the identified and programmed tables, which differ in their texts and rows but not in
// their layout.
Section remoteSection(std::string id, std::string title, std::string note,
                      const std::vector<RemoteCount>& rows, const CatalogueNames* names,
                      std::string countTitle) {
    Section s{std::move(id),
              std::move(title),
              std::move(note),
              {{"Remote model"}, {"Family"}, {std::move(countTitle), true}}};
    for (const RemoteCount& r : rows)
        s.rows.push_back({text(remoteLabel(names, r.remoteId)), text(r.family), Cell::number(r.count)});
    // Labels come from column 0, the remote model, and bar lengths from column 2, the count; the
    // family in column 1 is not drawn.
    s.chart = {ChartKind::bars, 0, {2}};
    return s;
}

}  // namespace

std::optional<Report> remotesReport(DashboardData& data, const CatalogueNames* names,
                                    const DateRange& range) {
    data.keepDaySums(range);
    const auto identified = data.remotesIdentified(range, kTopCount);
    const auto programmed = data.remotesProgrammed(range, kTopCount);
    const auto byKey = data.modelsByKey(range, 5);
    const auto failing = data.failingModels(range, kTopCount);
    if (!identified || !programmed || !byKey || !failing)
        return std::nullopt;

    Report report;
    report.sections.push_back(remoteSection(
        "identified", "Remote models identified",
        "The " + std::to_string(kTopCount) + " remote models identified most often in these days.",
        *identified, names, "Identifications"));
    report.sections.push_back(remoteSection(
        "programmed", "Remote models programmed",
        "The " + std::to_string(kTopCount) + " remote models programmed successfully most often.",
        *programmed, names, "Successful runs"));

    Section keys{"keys",
                 "Models and brands chosen per device key",
                 "The five models chosen most often for each device key, in successful runs.",
                 {{"Device key"}, {"Brand"}, {"Model"}, {"Runs", true}}};
    for (const KeyModelCount& k : *byKey)
        keys.rows.push_back({text("#" + std::to_string(k.key + 1)), text(brandLabel(names, k.modelId)),
                             text(modelOnlyLabel(names, k.modelId)), Cell::number(k.count)});
    report.sections.push_back(std::move(keys));

    Section fails{"failing",
                  "Models that fail most often",
                  "Models held by a device key of a failed programming run, most failures first.",
                  {{"Model"}, {"Failed runs", true}, {"All runs", true}, {"Failure rate", true}}};
    for (const ModelRuns& m : *failing)
        fails.rows.push_back(
            {text(modelLabel(names, m.modelId)), Cell::number(m.runs.failed), Cell::number(m.runs.runs()),
             Cell::percent(m.runs.runs() ? static_cast<double>(m.runs.failed) / m.runs.runs() : 0.0)});
    fails.chart = {ChartKind::bars, 0, {1}};
    report.sections.push_back(std::move(fails));
    return report;
}

}  // namespace quorvel::admin
