#include "server/admin/pages.h"
#include "update/event_log_reader.h"

namespace quorvel::admin {

namespace {

Cell text(std::string value, std::string link = {}) {
    return {std::move(value), std::nullopt, std::move(link)};
}

std::string installationLink(std::uint32_t id) {
    return "/admin/installations/" + std::to_string(id);
}

// Words 5 onwards hold one model id per key, so word 5 prints as #1 and word 7 as #3. Keys holding
// 0xFFFFFFFF are left out, but the others keep their numbers. A record of five words or fewer
// gives "no codes".
std::string codesText(const CatalogueNames* names, const TimelineRecord& r) {
    std::string out;
    for (std::size_t key = 5; key < r.words.size(); ++key) {
        if (r.words[key] == 0xFFFFFFFF)
            continue;
        out += (out.empty() ? "" : "; ") + std::string("#") + std::to_string(key - 4) + " " +
               modelLabel(names, r.words[key]);
    }
    return out.empty() ? "no codes" : out;
}

// A missing word shows as "?", not as a number that was never logged.
std::string word(const TimelineRecord& r, std::size_t i) {
    return i < r.words.size() ? std::to_string(r.words[i]) : "?";
}

// Words 3 and 4 are read together, so a record shorter than five words names no remote at all.
std::string remoteOf(const CatalogueNames* names, const TimelineRecord& r) {
    if (r.words.size() < 5)
        return "remote ?";
    return remoteLabel(names, r.words[3]) + (r.words[4] == 0xFFFFFFFF ? ", G2" : ", G1");
}

// What a record says, in a line.
std::string recordDetail(const CatalogueNames* names, const TimelineRecord& r) {
    // Missing words read as 0 here, which keeps the arithmetic below within bounds; word() shows
    // the gap instead.
    const auto at = [&](std::size_t i) { return i < r.words.size() ? r.words[i] : 0u; };
    switch (logRecordKind(r.tag)) {
        case LogRecordKind::start:
            return "program " + programVersionText(at(1)) + ", database " + databaseDateText(at(2)) +
                   ", Id " + word(r, 0);
        case LogRecordKind::exit:
            return word(r, 0) + " identifications, " + word(r, 1) + " failed and " + word(r, 2) +
                   " successful programming runs";
        case LogRecordKind::programmer:
            // Two words hold the version in four parts, high byte first: 0x0102 and 0x0304 print
            // as 1.2.3.4. The serial number is one word split into 16-bit halves, so 0x00010002
            // prints as 1.2.
            return "programmer v. " + std::to_string(at(0) >> 8) + "." + std::to_string(at(0) & 0xFF) + "." +
                   std::to_string(at(1) >> 8) + "." + std::to_string(at(1) & 0xFF) + " sn. " +
                   std::to_string(at(2) >> 16) + "." + std::to_string(at(2) & 0xFFFF);
        case LogRecordKind::identify:
            return remoteOf(names, r) + (at(0) == 0 ? "" : " (not in the database)") + "; " +
                   codesText(names, r);
        case LogRecordKind::programming:
            return (at(0) == 0 ? std::string("succeeded") : hex(at(0)) + " " + errorCodeText(at(0))) + "; " +
                   remoteOf(names, r) + "; " + codesText(names, r);
        case LogRecordKind::updateError:
            return hex(at(0)) + " " + errorCodeText(at(0));
        case LogRecordKind::logDeleted:
            return "log deleted by the server's order (Id " + word(r, 0) + ", value " + word(r, 1) + ")";
        case LogRecordKind::unknown:
            break;
    }
    return "unknown record " + hex(r.tag);
}

}  // namespace

std::optional<Report> installationsReport(DashboardData& data, const DateRange& range) {
    const auto rows = data.installations(range, kListLimit);
    if (!rows)
        return std::nullopt;
    Report report;
    Section list{"installations",
                 "Installations",
                 "The installations seen in these days, the latest first (at most " +
                     std::to_string(kListLimit) + ").",
                 {{"Id"},
                  {"Last seen", false, true},
                  {"First seen", false, true},
                  {"Exchanges", true},
                  {"Program"},
                  {"Database"},
                  {"Successful runs", true}}};
    for (const InstallationRow& i : *rows)
        list.rows.push_back({text(std::to_string(i.id), installationLink(i.id)), text(formatTime(i.lastSeen)),
                             text(formatTime(i.firstSeen)), Cell::number(i.exchanges),
                             text(programVersionText(i.programVersion)),
                             text(databaseDateText(i.databaseDate)), Cell::number(i.programmingCount)});
    list.emptyText = "No installation was seen in these days.";
    report.sections.push_back(std::move(list));
    return report;
}

std::optional<Report> installationReport(DashboardData& data, const CatalogueNames* names, std::uint32_t id,
                                         const DateRange& range) {
    // The result is nested: an empty outer optional means the store did not answer, an empty inner
    // one that it has no such installation. The second case still makes a valid page, so the two
    // are checked apart.
    const auto found = data.installation(id);
    if (!found)
        return std::nullopt;
    Report report;
    if (!*found) {
        report.figures.push_back(
            {"Installation " + std::to_string(id), "unknown", "no exchange came from it"});
        return report;
    }
    // Asked only once the Id is known to exist. If either query fails, the whole report is
    // dropped.
    const auto timeline = data.timeline(id, range, kTimelineLimit);
    const auto exchanges = data.exchangesOf(id, range, kListLimit);
    if (!timeline || !exchanges)
        return std::nullopt;
    // Both levels have been checked by now; the reference points into found, which lives to the
    // end of the function.
    const InstallationRow& i = **found;
    report.figures.push_back({"Program", programVersionText(i.programVersion), "reported last"});
    report.figures.push_back({"Database", databaseDateText(i.databaseDate), "reported last"});
    report.figures.push_back({"Successful runs", std::to_string(i.programmingCount), "its Prog counter"});
    report.figures.push_back({"Exchanges", std::to_string(i.exchanges), "since " + formatTime(i.firstSeen)});
    report.figures.push_back({"Last seen", formatTime(i.lastSeen), "language " + std::to_string(i.language)});

    Section records{"timeline",
                    "Timeline",
                    "Its usage log as uploaded, the newest record first (at most " +
                        std::to_string(kTimelineLimit) + " in these days).",
                    {{"Time", false, true}, {"Record", false, true}, {"What it says"}}};
    for (const TimelineRecord& r : *timeline) {
        std::string kind(logRecordKindName(logRecordKind(r.tag)));
        if (r.cutOff)
            kind += " (cut off)";
        records.rows.push_back({text(formatTime(r.time)), text(kind), text(recordDetail(names, r))});
    }
    report.sections.push_back(std::move(records));

    Section list{"exchanges",
                 "Exchanges",
                 "The update exchanges it made in these days, the latest first.",
                 {{"Time", false, true}, {"Program"}, {"Database", false, true}, {"Successful runs", true}}};
    for (const InstallationExchange& e : *exchanges)
        list.rows.push_back({text(formatTime(e.time)), text(programVersionText(e.programVersion)),
                             text(databaseDateText(e.databaseDate)), Cell::number(e.programmingCount)});
    report.sections.push_back(std::move(list));
    return report;
}

}  // namespace quorvel::admin
