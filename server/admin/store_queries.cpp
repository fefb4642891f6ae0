#include "server/admin/store_queries.h"

#include <algorithm>
#include <deque>
#include <tuple>

#include "server/admin/access.h"
#include "server/event_spans.h"
#include "server/update_store.h"
#include "update/event_log_reader.h"

namespace quorvel::admin {

using server::SqlResult;
using server::SqlRow;
using server::SqlValue;

namespace {

// The row's name in admin_settings. Reading and writing the hash must use the same one, or a
// stored password would not be found again.
constexpr std::string_view kPasswordSetting = "password_hash";

// The programming runs of each day in the range; the days whose kept sums (run_days) were made from as many
// runs as the day has now (runs are only ever added, so those sums are the day's); and the other days with
// runs (today, days not summed yet, days an upload added to since), whose runs are read one by one.
constexpr std::string_view kKeptDays =
    "WITH counted AS (SELECT day, COUNT(*) AS runs FROM remote_runs WHERE kind = 'programming' AND day >= ? "
    "AND day <= ? GROUP BY day), "
    "fresh AS (SELECT d.day FROM run_days d JOIN counted c ON c.day = d.day AND c.runs = d.runs), "
    "stale AS (SELECT c.day FROM counted c LEFT JOIN run_days d ON d.day = c.day AND d.runs = c.runs WHERE "
    "d.day IS NULL), ";

// The runs of the stale days, through the day index: bounded by their first and last so that the planners
// read only that stretch of it (usually today alone).
constexpr std::string_view kStaleRuns =
    "r.day >= (SELECT MIN(day) FROM stale) AND r.day <= (SELECT MAX(day) FROM stale) AND r.day IN (SELECT "
    "day "
    "FROM stale)";

// One row per programming run and device key (its day, the key, the model it held, the run's result) of the
// runs `condition` picks; the device keys as rows, so that one pass over the runs yields them all.
std::string heldModels(std::string_view condition) {
    return "device_keys AS (SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
           "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7), "
           "held AS (SELECT r.day AS day, device_keys.n AS device_key, r.result AS result, CASE "
           "device_keys.n WHEN 0 THEN r.code0 WHEN 1 THEN r.code1 WHEN 2 THEN r.code2 WHEN 3 THEN r.code3 "
           "WHEN 4 THEN r.code4 WHEN 5 THEN r.code5 WHEN 6 THEN r.code6 ELSE r.code7 END AS model "
           "FROM remote_runs r CROSS JOIN device_keys WHERE r.kind = 'programming' AND " +
           std::string(condition) + ") ";
}

constexpr std::string_view kSucceededFailed =
    "SUM(CASE WHEN result = 0 THEN 1 ELSE 0 END), SUM(CASE WHEN result <> 0 THEN 1 ELSE 0 END) ";

// Runs by device key and model over the range: the kept sums of the fresh days and the stale days' runs.
std::string modelRuns() {
    return std::string(kKeptDays) + heldModels(kStaleRuns) +
           ", models AS (SELECT device_key, model, succeeded, failed FROM run_day_models WHERE day IN "
           "(SELECT day FROM fresh) UNION ALL SELECT device_key, model, CASE WHEN result = 0 THEN 1 ELSE 0 "
           "END, CASE WHEN result <> 0 THEN 1 ELSE 0 END FROM held WHERE model <> 4294967295) ";
}

// For columns that hold times: the queries compare with >= begin and < end, so the end itself is
// outside the range.
std::vector<SqlValue> rangeParams(const DateRange& range) {
    return {range.begin(), range.end()};
}

// The runs are counted by their day column, which their indexes lead with.
std::vector<SqlValue> dayParams(const DateRange& range) {
    // Both days belong to the range, so the queries compare with >= and <=, unlike those that use
    // rangeParams.
    return {range.firstDay, range.lastDay};
}

// Keeps the low 32 bits of the column's integer, so it is meant for columns whose values fit in 32
// bits.
std::uint32_t u32(const SqlRow& row, std::size_t column) {
    return static_cast<std::uint32_t>(row.integer(column));
}

// Reads two neighbouring columns, successes and then failures, which is the order kRunCounts
// selects them in.
RunCounts runCounts(const SqlRow& row, std::size_t column) {
    return {row.integer(column), row.integer(column + 1)};
}

// The positions follow kInstallationColumns, so a column added or moved there must be added or
// moved here as well.
InstallationRow installationRow(const SqlRow& row) {
    return {u32(row, 0), row.integer(1), row.integer(2), row.integer(3),
            u32(row, 4), u32(row, 5),    u32(row, 6),    u32(row, 7)};
}

// Ends after the table name, so that a caller can append its own WHERE clause.
constexpr std::string_view kInstallationColumns =
    "SELECT id, first_seen, last_seen, exchanges, program_version, database_date, programming_count, "
    "language "
    "FROM installations ";

// Each row of a result as a T, or none when the store did not answer.
template <typename T, typename Convert>
std::optional<std::vector<T>> each(const std::optional<SqlResult>& result, Convert convert) {
    // A failed read is passed on as none, so it cannot be mistaken for a result without rows.
    if (!result)
        return std::nullopt;
    std::vector<T> out;
    out.reserve(result->rows.size());
    for (const SqlRow& row : result->rows)
        out.push_back(convert(row));
    return out;
}

}  // namespace

// Returns a copy taken under the lock. The message is not cleared by a later success, and a
// failure on another thread may replace it, so it means something only after a call that failed.
std::string StoreQueries::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

// Runs one statement in a read transaction and returns its rows only once the commit has
// succeeded. Every step leaves its outcome in error, and the first failure decides the result.
std::optional<SqlResult> StoreQueries::read(std::string_view sql, std::span<const SqlValue> params) {
    std::string openError;
    auto connection = pool_.acquire(openError);
    std::optional<server::SqlError> error;
    SqlResult rows;
    if (!connection) {
        // Without a connection there is no SQL error to take over, so the pool's message is
        // wrapped as one and reported in the same way.
        error = server::SqlError{openError, true};
    } else if (!(error = connection->beginRead())) {
        error = connection->execute(sql, params, &rows);
        // The commit is tried only if the statement succeeded. The rollback follows a failure of
        // either, so that the connection is not left inside an open transaction; a failed
        // beginRead skips this branch, as no transaction was started.
        if (error || (error = connection->commit()))
            connection->rollback();
    }
    if (!error)
        return rows;
    std::lock_guard lock(errorMutex_);
    lastError_ = error->message;
    return std::nullopt;
}

// Runs the statements in the order given, so a later one sees what the earlier ones changed. This
// is what lets the callers below delete old rows and insert new ones as a single step.
bool StoreQueries::write(std::span<const std::pair<std::string_view, std::vector<SqlValue>>> statements) {
    std::string openError;
    auto connection = pool_.acquire(openError);
    std::optional<server::SqlError> error;
    if (!connection) {
        error = server::SqlError{openError, true};
    } else if (!(error = connection->beginWrite())) {
        // The first failure ends the loop with error set, which then leads to the rollback instead
        // of the commit.
        for (const auto& [sql, params] : statements)
            if ((error = connection->execute(sql, params)))
                break;
        if (error || (error = connection->commit()))
            connection->rollback();
    }
    if (!error)
        return true;
    std::lock_guard lock(errorMutex_);
    lastError_ = error->message;
    return false;
}

std::optional<std::int64_t> StoreQueries::installationsSeenSince(std::int64_t since) {
    const SqlValue params[] = {since};
    const auto rows = read("SELECT COUNT(*) FROM installations WHERE last_seen >= ?", params);
    if (!rows)
        return std::nullopt;
    // COUNT(*) without GROUP BY answers with one row even when nothing matches, so the empty case
    // is just a guard before rows[0].
    return rows->rows.empty() ? 0 : rows->rows[0].integer(0);
}

// Integer division turns seconds into a day number: 90000 / 86400 is day 1. Days without exchanges
// have no row in the result.
std::optional<std::vector<DayCount>> StoreQueries::exchangesPerDay(const DateRange& range) {
    return each<DayCount>(
        read("SELECT received_at / 86400, COUNT(*) FROM exchanges WHERE received_at >= ? AND "
             "received_at < ? GROUP BY received_at / 86400 ORDER BY 1",
             rangeParams(range)),
        [](const SqlRow& row) {
            return DayCount{row.integer(0), row.integer(1)};
        });
}

std::optional<std::vector<DayFamilyRuns>> StoreQueries::programmingRuns(const DateRange& range) {
    // Grouped by the columns of its index after the kind, so both engines read it in order without a sort;
    // the results are then folded into succeeded and failed.
    struct Group {
        std::int64_t day;
        std::string family;
        bool succeeded;
        std::int64_t count;
    };
    const auto groups =
        each<Group>(read("SELECT day, family, result, COUNT(*) FROM remote_runs WHERE kind = 'programming' "
                         "AND day >= ? AND "
                         "day <= ? GROUP BY day, family, result ORDER BY 1, 2, 3",
                         dayParams(range)),
                    [](const SqlRow& row) {
                        // From here on the result code matters only as success (0) or failure
                        // (anything else).
                        return Group{row.integer(0), row.text(1), row.integer(2) == 0, row.integer(3)};
                    });
    if (!groups)
        return std::nullopt;
    std::vector<DayFamilyRuns> out;
    for (const Group& g : *groups) {
        // The rows arrive sorted by day and family, so comparing with the last entry is enough to
        // tell whether a new one starts; without that order a day and family could appear twice.
        // For day 5 and one family, the rows (result 0, count 7), (result 2, count 1) and (result
        // 9, count 3) become one entry with 7 succeeded and 4 failed.
        if (out.empty() || out.back().day != g.day || out.back().family != g.family)
            out.push_back({g.day, g.family, {}});
        (g.succeeded ? out.back().runs.succeeded : out.back().runs.failed) += g.count;
    }
    return out;
}

// Counts installations by one of their columns, highest value first. Only the start of the range
// is used: an installation counts when it was last seen at or after it.
std::optional<std::vector<VersionShare>> StoreQueries::versions(const DateRange& range,
                                                                std::string_view column) {
    const SqlValue params[] = {range.begin()};
    // A column name cannot be bound as a parameter, so it is joined into the statement's text.
    const std::string name(column);
    return each<VersionShare>(
        read("SELECT " + name + ", COUNT(*) FROM installations WHERE last_seen >= ? GROUP BY " + name +
                 " ORDER BY " + name + " DESC",
             params),
        [](const SqlRow& row) {
            return VersionShare{u32(row, 0), row.integer(1)};
        });
}

std::optional<std::vector<VersionShare>> StoreQueries::programVersions(const DateRange& range) {
    return versions(range, "program_version");
}

std::optional<std::vector<VersionShare>> StoreQueries::databaseVersions(const DateRange& range) {
    return versions(range, "database_date");
}

// The condition comes before the day limits in the statement, so it must not contain a placeholder
// of its own, or the parameters would shift. Grouping by remote and family means that a remote
// recorded under two families gives two rows. Equal counts are ordered by remote id, which decides
// who stays within the limit.
std::optional<std::vector<RemoteCount>> StoreQueries::remotes(const DateRange& range, int top,
                                                              std::string_view condition) {
    const SqlValue params[] = {range.firstDay, range.lastDay, std::int64_t{top}};
    return each<RemoteCount>(
        read("SELECT remote_id, family, COUNT(*) FROM remote_runs WHERE " + std::string(condition) +
                 " AND day >= ? AND day <= ? GROUP BY remote_id, family "
                 "ORDER BY 3 DESC, 1 LIMIT ?",
             params),
        [](const SqlRow& row) {
            return RemoteCount{u32(row, 0), row.text(1), row.integer(2)};
        });
}

std::optional<std::vector<RemoteCount>> StoreQueries::remotesIdentified(const DateRange& range, int top) {
    return remotes(range, top, "kind = 'identify'");
}

// Failed runs are left out here, so these counts are not the total of programming attempts.
std::optional<std::vector<RemoteCount>> StoreQueries::remotesProgrammed(const DateRange& range, int top) {
    return remotes(range, top, "kind = 'programming' AND result = 0");
}

std::optional<std::vector<KeyModelCount>> StoreQueries::modelsByKey(const DateRange& range, int top) {
    return each<KeyModelCount>(
        read(modelRuns() +
                 ", counted_models AS (SELECT device_key, model, SUM(succeeded) AS runs FROM models GROUP BY "
                 "device_key, model HAVING SUM(succeeded) > 0), "
                 "ranked AS (SELECT device_key, model, runs, ROW_NUMBER() OVER (PARTITION BY device_key "
                 "ORDER BY runs DESC, model) AS place FROM counted_models) "
                 "SELECT device_key, model, runs FROM ranked WHERE place <= ? ORDER BY device_key, place",
             std::vector<SqlValue>{range.firstDay, range.lastDay, std::int64_t{top}}),
        [](const SqlRow& row) {
            return KeyModelCount{static_cast<int>(row.integer(0)), u32(row, 1), row.integer(2)};
        });
}

std::optional<std::vector<ModelRuns>> StoreQueries::failingModels(const DateRange& range, int top) {
    return each<ModelRuns>(
        read(modelRuns() + "SELECT model, SUM(succeeded), SUM(failed) FROM models GROUP BY model "
                           "HAVING SUM(failed) > 0 ORDER BY 3 DESC, 1 LIMIT ?",
             std::vector<SqlValue>{range.firstDay, range.lastDay, std::int64_t{top}}),
        [](const SqlRow& row) {
            return ModelRuns{u32(row, 0), runCounts(row, 1)};
        });
}

// Failure codes of programming runs, the most frequent first and the lower code first among
// equals. Successful runs are excluded by result <> 0.
std::optional<std::vector<ErrorCount>> StoreQueries::errorCodes(const DateRange& range) {
    return each<ErrorCount>(read("SELECT result, COUNT(*) FROM remote_runs WHERE kind = 'programming' AND "
                                 "day >= ? AND day <= ? AND result <> 0 GROUP BY result ORDER BY 2 DESC, 1",
                                 dayParams(range)),
                            [](const SqlRow& row) {
                                return ErrorCount{u32(row, 0), row.integer(1)};
                            });
}

// One row per day and code that occurred, sorted by day; a day without failures has no row, so a
// caller that needs unbroken days must fill them in.
std::optional<std::vector<DayErrorCount>> StoreQueries::errorsPerDay(const DateRange& range) {
    return each<DayErrorCount>(read("SELECT day, result, COUNT(*) FROM remote_runs WHERE kind = "
                                    "'programming' AND day >= ? AND day <= ? AND result <> 0 "
                                    "GROUP BY day, result ORDER BY 1, 2",
                                    dayParams(range)),
                               [](const SqlRow& row) {
                                   return DayErrorCount{row.integer(0), u32(row, 1), row.integer(2)};
                               });
}

std::optional<std::vector<FirmwareRuns>> StoreQueries::firmwareRuns(const DateRange& range) {
    return each<FirmwareRuns>(
        read(std::string(kKeptDays) +
                 "firmware AS (SELECT programmer_version AS version, succeeded, failed FROM run_day_firmware "
                 "WHERE day IN (SELECT day FROM fresh) UNION ALL SELECT COALESCE(r.programmer_version, 0), "
                 "CASE WHEN r.result = 0 THEN 1 ELSE 0 END, CASE WHEN r.result <> 0 THEN 1 ELSE 0 END FROM "
                 "remote_runs r WHERE r.kind = 'programming' AND " +
                 std::string(kStaleRuns) +
                 ") SELECT version, SUM(succeeded), SUM(failed) FROM firmware GROUP BY version ORDER BY 1 "
                 "DESC",
             dayParams(range)),
        [](const SqlRow& row) {
            const auto version = u32(row, 0);
            return FirmwareRuns{version >> 16, version & 0xFFFF, runCounts(row, 1)};
        });
}

void StoreQueries::keepDaySums(const DateRange& range) {
    const std::int64_t lastWhole = std::min(range.lastDay, dayOf(clock_()) - 1);
    if (lastWhole < range.firstDay)
        return;
    const SqlValue params[] = {range.firstDay, lastWhole, std::int64_t{kDaysSummedPerPage}};
    const auto stale = read(
        "SELECT c.day FROM (SELECT day, COUNT(*) AS runs FROM remote_runs WHERE kind = 'programming' AND day "
        ">= ? "
        "AND day <= ? GROUP BY day) c LEFT JOIN run_days d ON d.day = c.day WHERE d.runs IS NULL OR d.runs "
        "<> "
        "c.runs ORDER BY c.day DESC LIMIT ?",
        params);
    if (!stale)
        return;
    // A day's runs lie all over the table, so a stretch of consecutive stale days is summed in one pass, not
    // day by day; the rows run from the latest day back.
    const auto& rows = stale->rows;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1].integer(0) == rows[last].integer(0) - 1)
            ++last;
        sumDays(rows[last].integer(0), rows[first].integer(0));
        first = last + 1;
    }
}

void StoreQueries::sumDays(std::int64_t firstDay, std::int64_t lastDay) {
    // Summed in reading transactions, so that the exchanges' writes never wait for the pass over the runs;
    // then written a day at a time. The counts are read before the sums: runs added in between are then in
    // the sums but not the counts, and the day is summed again; never the other way round.
    static const std::string models =
        "WITH " + heldModels("r.day >= ? AND r.day <= ?") + "SELECT day, device_key, model, " +
        std::string(kSucceededFailed) +
        "FROM held WHERE model <> 4294967295 GROUP BY day, device_key, model ORDER BY 1";
    static const std::string firmware =
        "SELECT day, COALESCE(programmer_version, 0), " + std::string(kSucceededFailed) +
        "FROM remote_runs WHERE kind = 'programming' AND day >= ? AND day <= ? GROUP BY day, "
        "COALESCE(programmer_version, 0) ORDER BY 1";
    const SqlValue stretch[] = {firstDay, lastDay};
    const auto counts = read(
        "SELECT day, COUNT(*) FROM remote_runs WHERE kind = 'programming' AND day >= ? AND day <= ? GROUP BY "
        "day ORDER BY 1",
        stretch);
    if (!counts)
        return;
    const auto modelSums = read(models, stretch);
    const auto firmwareSums = read(firmware, stretch);
    if (!modelSums || !firmwareSums)
        return;
    // Each table's rows are grouped by day first, so one pointer per table walks them day by day.
    std::size_t nextModel = 0, nextFirmware = 0;
    for (const SqlRow& count : counts->rows) {
        const std::int64_t day = count.integer(0);
        std::deque<std::string> texts;  // the statements point into it
        std::vector<std::pair<std::string_view, std::vector<SqlValue>>> statements;
        statements.push_back({"DELETE FROM run_days WHERE day = ?", {day}});
        statements.push_back({"DELETE FROM run_day_models WHERE day = ?", {day}});
        statements.push_back({"DELETE FROM run_day_firmware WHERE day = ?", {day}});
        statements.push_back({"INSERT INTO run_days (day, runs) VALUES (?, ?)", {day, count.integer(1)}});
        for (const auto& [table, sums, next] :
             {std::tuple{std::string_view("run_day_models (day, device_key, model, succeeded, failed)"),
                         &modelSums->rows, &nextModel},
              std::tuple{std::string_view("run_day_firmware (day, programmer_version, succeeded, failed)"),
                         &firmwareSums->rows, &nextFirmware}}) {
            while (*next < sums->size() && (*sums)[*next].integer(0) < day)
                ++*next;
            while (*next < sums->size() && (*sums)[*next].integer(0) == day) {
                std::string text = "INSERT INTO " + std::string(table) + " VALUES ";
                std::vector<SqlValue> values;
                for (std::size_t n = 0;
                     n < kSumRowsPerStatement && *next < sums->size() && (*sums)[*next].integer(0) == day;
                     ++n, ++*next) {
                    const SqlRow& row = (*sums)[*next];
                    text += n ? ", (" : "(";
                    for (std::size_t c = 0; c < row.values.size(); ++c) {
                        text += c ? ", ?" : "?";
                        values.emplace_back(row.integer(c));
                    }
                    text += ")";
                }
                texts.push_back(std::move(text));
                statements.push_back({texts.back(), std::move(values)});
            }
        }
        // Another serve process writing the same day at once makes this fail; the pages then count the day
        // from its runs, as they do any day not summed, until a later page sums it.
        if (!write(statements))
            return;
    }
}

// Selects installations whose time from first to last contact overlaps the range. One first seen
// before it and last seen after it is included, even if it made no exchange within it. The latest
// seen come first, so the limit cuts off those seen longest ago.
std::optional<std::vector<InstallationRow>> StoreQueries::installations(const DateRange& range, int limit) {
    const SqlValue params[] = {range.begin(), range.end(), std::int64_t{limit}};
    return each<InstallationRow>(
        read(std::string(kInstallationColumns) +
                 "WHERE last_seen >= ? AND first_seen < ? ORDER BY last_seen DESC, id LIMIT ?",
             params),
        installationRow);
}

// Two levels of optional separate two outcomes: the outer one is empty when the store failed, the
// inner one when there is no installation with this id.
std::optional<std::optional<InstallationRow>> StoreQueries::installation(std::uint32_t id) {
    const SqlValue params[] = {std::int64_t{id}};
    const auto rows = each<InstallationRow>(read(std::string(kInstallationColumns) + "WHERE id = ?", params),
                                            installationRow);
    if (!rows)
        return std::nullopt;
    // The empty case is spelled out as a typed optional because std::nullopt here would empty the
    // outer level and report a store failure.
    return rows->empty() ? std::optional<InstallationRow>() : std::optional<InstallationRow>(rows->front());
}

std::optional<std::vector<TimelineRecord>> StoreQueries::timeline(std::uint32_t id, const DateRange& range,
                                                                  int limit) {
    // The runs of records that reach into the range, decoded here: the newest records first, the latest
    // generation and offset first among those of one time.
    const SqlValue params[] = {std::int64_t{id}, range.begin(), range.end()};
    const auto spans = read(
        "SELECT generation, log_offset, records FROM event_spans WHERE installation_id = ? "
        "AND last_time >= ? AND first_time < ?",
        params);
    if (!spans)
        return std::nullopt;
    struct Placed {
        std::int64_t generation;
        std::size_t offset;
        TimelineRecord record;
    };
    std::vector<Placed> placed;
    for (const SqlRow& span : spans->rows) {
        for (const server::StoredRecord& stored : server::spanRecords(span.integer(1), span.bytes(2))) {
            const LogRecord& r = stored.record;
            if (!r.time || *r.time < range.begin() || *r.time >= range.end())
                continue;
            TimelineRecord record{*r.time, r.tag, r.words, r.cutOff};
            record.words.insert(record.words.end(), r.codes.begin(), r.codes.end());
            placed.push_back({span.integer(0), r.offset, std::move(record)});
        }
    }
    const auto newer = [](const Placed& a, const Placed& b) {
        return std::tie(a.record.time, a.generation, a.offset) >
               std::tie(b.record.time, b.generation, b.offset);
    };
    const std::size_t kept = std::min(placed.size(), static_cast<std::size_t>(std::max(limit, 0)));
    std::partial_sort(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(kept), placed.end(),
                      newer);
    std::vector<TimelineRecord> records;
    records.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        records.push_back(std::move(placed[i].record));
    return records;
}

// Limits by the time of receipt and returns the latest exchanges first, so a small limit keeps the
// most recent ones.
std::optional<std::vector<InstallationExchange>> StoreQueries::exchangesOf(std::uint32_t id,
                                                                           const DateRange& range,
                                                                           int limit) {
    const SqlValue params[] = {std::int64_t{id}, range.begin(), range.end(), std::int64_t{limit}};
    return each<InstallationExchange>(
        read("SELECT received_at, program_version, database_date, programming_count FROM exchanges "
             "WHERE installation_id = ? AND received_at >= ? AND received_at < ? "
             "ORDER BY received_at DESC LIMIT ?",
             params),
        [](const SqlRow& row) {
            return InstallationExchange{row.integer(0), u32(row, 1), u32(row, 2), u32(row, 3)};
        });
}

// None means the store failed, while 0 is the answer when there is no row;
// PublishedNames::refresh() loads nothing in either case.
std::optional<std::int64_t> StoreQueries::newestDatabaseVersion() {
    const SqlValue params[] = {std::string(server::kDatabaseFileKind)};
    const auto rows = read("SELECT MAX(version) FROM published_files WHERE kind = ?", params);
    if (!rows)
        return std::nullopt;
    return rows->rows.empty() ? 0 : rows->rows[0].integer(0);
}

// Here none covers both a failed read and a version that does not exist, so only lastError() may
// tell more about the cause.
std::optional<server::Bytes> StoreQueries::publishedDatabase(std::int64_t version) {
    const SqlValue params[] = {std::string(server::kDatabaseFileKind), version};
    const auto rows = read("SELECT content FROM published_files WHERE kind = ? AND version = ?", params);
    if (!rows || rows->rows.empty())
        return std::nullopt;
    return rows->rows[0].bytes(0);
}

// The return value says whether the store answered, and the hash whether a password is set. A
// caller must check the first before it takes an empty hash to mean that there is no password.
bool StoreQueries::readPasswordHash(std::optional<std::string>& hash) {
    const SqlValue params[] = {std::string(kPasswordSetting)};
    const auto rows = read("SELECT value FROM admin_settings WHERE name = ?", params);
    if (!rows)
        return false;
    // Cleared first, so that a value the caller passed in does not survive when no row is found.
    // After a failed read it is left as it was.
    hash.reset();
    if (!rows->rows.empty())
        hash = rows->rows[0].text(0);
    return true;
}

// Deleting and inserting replaces the hash whether or not one was stored. Removing all sessions in
// the same transaction ends every login made under the old password; if any step fails, the old
// hash and the sessions both remain.
bool StoreQueries::writePasswordHash(const std::string& hash) {
    const std::pair<std::string_view, std::vector<SqlValue>> statements[] = {
        {"DELETE FROM admin_settings WHERE name = ?", {std::string(kPasswordSetting)}},
        {"INSERT INTO admin_settings (name, value) VALUES (?, ?)", {std::string(kPasswordSetting), hash}},
        {"DELETE FROM admin_sessions", {}},
    };
    return write(statements);
}

// The expiry must be the present time plus kSessionSeconds, since the cleanup works back from it
// to the start of this session. With a length of 100 and an expiry of 1100, rows that expired
// before 1000 are deleted; a later expiry would also remove sessions that are still open.
bool StoreQueries::addSession(const std::string& key, std::int64_t expires) {
    // Sessions all last as long, so those that expired before this one began can go.
    const std::pair<std::string_view, std::vector<SqlValue>> statements[] = {
        {"DELETE FROM admin_sessions WHERE expires < ?", {expires - kSessionSeconds}},
        {"INSERT INTO admin_sessions (session_key, expires) VALUES (?, ?)", {key, expires}},
    };
    return write(statements);
}

// Returns whether the store answered and puts the verdict in open, which stays unchanged on
// failure. A session whose expiry equals now is already closed.
bool StoreQueries::sessionOpen(const std::string& key, std::int64_t now, bool& open) {
    const SqlValue params[] = {key, now};
    const auto rows = read("SELECT 1 FROM admin_sessions WHERE session_key = ? AND expires > ?", params);
    if (!rows)
        return false;
    open = !rows->rows.empty();
    return true;
}

// Removing a key that is not there changes nothing and still counts as a success.
bool StoreQueries::removeSession(const std::string& key) {
    const std::pair<std::string_view, std::vector<SqlValue>> statements[] = {
        {"DELETE FROM admin_sessions WHERE session_key = ?", {key}},
    };
    return write(statements);
}

// The cleanup covers all addresses, not only this one. forgetBefore must not lie after the `since`
// later passed to loginFailuresSince, or failures that should still count would already be gone.
bool StoreQueries::addLoginFailure(const std::string& address, std::int64_t time, std::int64_t forgetBefore) {
    const std::pair<std::string_view, std::vector<SqlValue>> statements[] = {
        {"DELETE FROM admin_login_failures WHERE failed_at < ?", {forgetBefore}},
        {"INSERT INTO admin_login_failures (address, failed_at) VALUES (?, ?)", {address, time}},
    };
    return write(statements);
}

// A failure exactly at `since` counts. When the store does not answer, count keeps its old value,
// so the caller must look at the return value first.
bool StoreQueries::loginFailuresSince(const std::string& address, std::int64_t since, std::int64_t& count) {
    const SqlValue params[] = {address, since};
    const auto rows =
        read("SELECT COUNT(*) FROM admin_login_failures WHERE address = ? AND failed_at >= ?", params);
    if (!rows)
        return false;
    count = rows->rows.empty() ? 0 : rows->rows[0].integer(0);
    return true;
}

}  // namespace quorvel::admin
