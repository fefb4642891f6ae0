#include "server/remote_runs.h"

#include <algorithm>
#include <string>

namespace quorvel::server {

namespace {

constexpr std::string_view kRunColumns[] = {"installation_id", "generation",
                                            "log_offset",      "kind",
                                            "event_time",      "day",
                                            "result",          "remote_id",
                                            "family",          "programmer_version",
                                            "code0",           "code1",
                                            "code2",           "code3",
                                            "code4",           "code5",
                                            "code6",           "code7"};
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint32_t kNoValue = 0xFFFFFFFF;

struct Run {
    const LogRecord* record;
    std::optional<std::int64_t> programmer;  // versionHigh << 16 | versionLow
};

}  // namespace

std::optional<SqlError> storeRemoteRuns(SqlConnection& sql, std::int64_t installation,
                                        std::int64_t generation, bool fresh,
                                        const std::vector<LogRecord>& records) {
    std::vector<Run> runs;
    std::optional<std::int64_t> programmer;
    for (const LogRecord& record : records) {
        if (record.kind == LogRecordKind::start) {
            programmer.reset();
        } else if (record.kind == LogRecordKind::programmer && record.words.size() >= 2) {
            programmer = (std::int64_t{record.words[0] & 0xFFFF} << 16) | (record.words[1] & 0xFFFF);
        } else if ((record.kind == LogRecordKind::identify || record.kind == LogRecordKind::programming) &&
                   !record.cutOff && record.time && record.words.size() >= 5 && record.codes.size() == 8) {
            runs.push_back({&record, record.kind == LogRecordKind::programming ? programmer : std::nullopt});
        }
    }
    std::vector<SqlValue> params;
    params.reserve(runs.size() * std::size(kRunColumns));
    for (const Run& run : runs) {
        const LogRecord& r = *run.record;
        params.emplace_back(installation);
        params.emplace_back(generation);
        params.emplace_back(static_cast<std::int64_t>(r.offset));
        params.emplace_back(std::string(logRecordKindName(r.kind)));
        params.emplace_back(std::int64_t{*r.time});
        params.emplace_back(std::int64_t{*r.time} / kSecondsPerDay);
        params.emplace_back(std::int64_t{r.words[0]});
        params.emplace_back(std::int64_t{r.words[3]});
        // A G2 remote has no fourth identity value and reports it as -1.
        params.emplace_back(std::string(r.words[4] == kNoValue ? "G2" : "G1"));
        SqlValue version;
        if (run.programmer)
            version = *run.programmer;
        params.push_back(version);
        for (const std::uint32_t code : r.codes)
            params.emplace_back(std::int64_t{code});
    }
    if (fresh)
        return sql.insertRows("remote_runs", kRunColumns, params);
    return insertRowsByStatements(sql, "remote_runs", kRunColumns, params, " ON CONFLICT DO NOTHING");
}

}  // namespace quorvel::server
