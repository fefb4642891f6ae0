#include "server/update_store.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "server/content_digest.h"
#include "server/event_spans.h"
#include "server/migrations.h"
#include "server/remote_runs.h"
#include "update/event_log_reader.h"

namespace quorvel::server {

namespace {

constexpr std::string_view kInsertInstallation =
    "INSERT INTO installations (id, first_seen, last_seen, exchanges, program_version, database_date, "
    "programming_count, language, log_generation, first_log_head, first_log_length, first_log_digest, "
    "confirmed) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The start of a first log compared before its digest, so that the search for a lost answer's Id is an
// indexed lookup: as long as the shortest record (tag, time and one word), so every retry has it whole.
constexpr std::size_t kLogHeadLength = 12;

Bytes toBytes(std::span<const std::uint8_t> bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// NULL or the number; built without the ternary over two variants, which GCC 12 misreads as uninitialised.
SqlValue nullable(bool present, std::int64_t value) {
    SqlValue result;
    if (present)
        result = value;
    return result;
}

// The flag is true here, where no connection could be had, and false where the store has run out
// of Ids.
SqlError unavailable(std::string message) {
    return {std::move(message), true};
}

// The delete order's value that began this log: a log that starts with the record of a deletion ordered
// for this installation belongs to that order's generation; any other log to generation 0.
std::int64_t logGeneration(const std::vector<LogRecord>& records, std::uint32_t installation) {
    // The word count is checked before either word is read, and a cut-off record is not believed.
    // For installation 5, a log starting with the deletion words 5 and 1 belongs to generation 1;
    // the words 6 and 1 give 0. Without generations, the offsets of a log begun afresh would
    // collide with those of the log deleted before it.
    if (!records.empty() && records[0].kind == LogRecordKind::logDeleted && !records[0].cutOff &&
        records[0].words.size() == 2 && records[0].words[0] == installation)
        return records[0].words[1];
    return 0;
}

// Whether the log holds anything beyond the record of its own last deletion: only then is it worth
// ordering deleted, so that an exchange with nothing new leaves the client's log as it is.
bool logHasNews(const std::vector<LogRecord>& records) {
    // An empty log has no news. Two records count as news even if both are deletions, since only a
    // lone one is passed over.
    return records.size() > 1 || (records.size() == 1 && records[0].kind != LogRecordKind::logDeleted);
}

// What an exchange learns of its installation's row.
struct Installation {
    // Set by updateInstallation alone. It stays false for a row inserted during this exchange.
    bool found = false;
    std::int64_t logGeneration = 0;  // the value of the delete order this exchange would give
    // Absent unless an existing row had a count waiting; a row inserted by this exchange has none.
    std::optional<std::int64_t> pendingCount;
};

class Exchange {
  public:
    Exchange(SqlConnection& sql, const CheckRequest& request, std::int64_t now)
        : sql_(sql), request_(request), now_(now), records_(decodeEventLog(request.log)) {}

    std::optional<SqlError> run(ExchangeOutcome& outcome) {
        CheckAnswer answer;
        std::int64_t id = request_.installationId;
        const bool news = logHasNews(records_);
        Installation installation;
        if (id == 0) {
            if (auto error = assignInstallation(id, news, installation))
                return error;
            answer.installationId = static_cast<std::uint32_t>(id);
        } else if (auto error = touchKnownInstallation(id, news, installation)) {
            return error;
        }
        const std::int64_t generation = logGeneration(records_, static_cast<std::uint32_t>(id));
        bool fresh = false;
        if (auto error =
                storeEventSpans(sql_, id, generation, request_.log, records_, now_, fresh, outcome.newEvents))
            return error;
        if (auto error = storeRemoteRuns(sql_, id, generation, fresh, records_))
            return error;
        if (news)
            answer.deleteLog = static_cast<std::uint32_t>(installation.logGeneration);
        if (installation.pendingCount) {
            answer.programmingCount = static_cast<std::uint32_t>(*installation.pendingCount);
            const SqlValue params[] = {*installation.pendingCount, id};
            if (auto error = sql_.execute("UPDATE installations SET programming_count = ?, "
                                          "pending_programming_count = NULL WHERE id = ?",
                                          params))
                return error;
        }
        if (auto error = newerFiles(answer))
            return error;
        const SqlValue exchange[] = {id,
                                     now_,
                                     std::int64_t{request_.programVersion},
                                     std::int64_t{request_.databaseDate},
                                     std::int64_t{request_.programmingCount},
                                     std::int64_t{request_.language},
                                     static_cast<std::int64_t>(request_.log.size()),
                                     outcome.newEvents,
                                     nullable(!answer.database.empty(), answer.newestDatabaseDate),
                                     nullable(!answer.installer.empty(), answer.newestProgramVersion)};
        if (auto error = sql_.execute(
                "INSERT INTO exchanges (installation_id, received_at, program_version, "
                "database_date, programming_count, language, log_length, new_events, "
                "sent_database_date, sent_program_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                exchange))
            return error;
        outcome.answer = std::move(answer);
        return std::nullopt;
    }

  private:
    // A new installation: the Id already given to the same first log (its answer was lost), else a new one.
    std::optional<SqlError> assignInstallation(std::int64_t& id, bool news, Installation& installation) {
        const std::span<const std::uint8_t> log = request_.log;
        const bool hasLog = log.size() >= kLogHeadLength;
        const Bytes head = hasLog ? toBytes(log.first(kLogHeadLength)) : Bytes{};
        if (hasLog) {
            SqlResult candidates;
            const SqlValue params[] = {head, static_cast<std::int64_t>(log.size())};
            if (auto error =
                    sql_.execute("SELECT id, first_log_length, first_log_digest FROM installations "
                                 "WHERE first_log_head = ? AND confirmed = 0 AND first_log_length <= ?",
                                 params, &candidates))
                return error;
            for (const SqlRow& row : candidates.rows) {
                const auto length = static_cast<std::size_t>(row.integer(1));
                if (contentDigest(log.first(length)) == row.bytes(2)) {
                    id = row.integer(0);
                    return updateInstallation(id, false, news, installation);
                }
            }
        }
        for (;;) {
            SqlResult next;
            if (auto error = sql_.execute(
                    "UPDATE counters SET value = value + 1 WHERE name = 'installation' RETURNING value", {},
                    &next))
                return error;
            id = next.rows.at(0).integer(0);
            if (id > 0xFFFFFFFFll)
                return SqlError{"no installation Id left", false};
            bool inserted = false;
            const FirstLog first{hasLog ? SqlValue{head} : SqlValue{}, static_cast<std::int64_t>(log.size()),
                                 hasLog ? SqlValue{contentDigest(log)} : SqlValue{}};
            if (auto error = insertInstallation(id, news ? 1 : 0, &first, inserted))
                return error;
            // An Id taken already (a client that came with an Id this store had not given) is skipped.
            if (inserted) {
                installation.logGeneration = news ? 1 : 0;
                return std::nullopt;
            }
        }
    }

    // A client with an Id: it has its Id now (confirmed), and an Id this store never gave (the store was
    // replaced, or the client comes from another) is taken as it is, so the client keeps it.
    std::optional<SqlError> touchKnownInstallation(std::int64_t id, bool news, Installation& installation) {
        if (auto error = updateInstallation(id, true, news, installation))
            return error;
        if (installation.found)
            return std::nullopt;
        installation.logGeneration = news ? 1 : 0;
        bool inserted = false;
        return insertInstallation(id, installation.logGeneration, nullptr, inserted);
    }

    // The start of a new Id's first log, its length and its digest (NULL when too short to tell).
    struct FirstLog {
        SqlValue head;
        std::int64_t length;
        SqlValue digest;
    };

    // A new installation row with this exchange's values: for an Id given here with its first log
    // (skipped when the Id is taken already, `inserted` false), else for an Id the client came with,
    // confirmed at once (and failing when another exchange inserts it first).
    std::optional<SqlError> insertInstallation(std::int64_t id, std::int64_t logGeneration,
                                               const FirstLog* firstLog, bool& inserted) {
        const SqlValue params[] = {id,
                                   now_,
                                   now_,
                                   std::int64_t{request_.programVersion},
                                   std::int64_t{request_.databaseDate},
                                   std::int64_t{request_.programmingCount},
                                   std::int64_t{request_.language},
                                   logGeneration,
                                   firstLog ? firstLog->head : SqlValue{},
                                   firstLog ? firstLog->length : 0,
                                   firstLog ? firstLog->digest : SqlValue{},
                                   std::int64_t{firstLog == nullptr}};
        std::string sql(kInsertInstallation);
        if (firstLog)
            sql += " ON CONFLICT (id) DO NOTHING";
        SqlResult result;
        if (auto error = sql_.execute(sql, params, &result))
            return error;
        inserted = result.changedRows == 1;
        return std::nullopt;
    }

    // One statement for what every exchange changes: the client's values, and the next delete order's
    // value when the log has news; it returns that value and a pending programming count.
    std::optional<SqlError> updateInstallation(std::int64_t id, bool confirm, bool news,
                                               Installation& installation) {
        // Bound by position: the Id comes last because the WHERE clause does.
        const SqlValue params[] = {now_,
                                   std::int64_t{request_.programVersion},
                                   std::int64_t{request_.databaseDate},
                                   std::int64_t{request_.programmingCount},
                                   std::int64_t{request_.language},
                                   std::int64_t{confirm},
                                   std::int64_t{news},
                                   id};
        SqlResult updated;
        // The flag can only raise confirmed from 0 to 1, never lower it. News is added as 0 or 1,
        // and RETURNING gives the value after the addition: a row at 1 with news returns 2, which
        // is then the number of the delete order.
        if (auto error = sql_.execute(
                "UPDATE installations SET last_seen = ?, exchanges = exchanges + 1, program_version = ?, "
                "database_date = ?, programming_count = ?, language = ?, "
                "confirmed = CASE WHEN CAST(? AS BIGINT) = 1 THEN 1 ELSE confirmed END, "
                "log_generation = log_generation + ? WHERE id = ? "
                "RETURNING log_generation, pending_programming_count",
                params, &updated))
            return error;
        // No row means the Id is unknown. That is not an error here; touchKnownInstallation reads
        // the flag and inserts the row.
        installation.found = !updated.rows.empty();
        if (installation.found) {
            installation.logGeneration = updated.rows[0].integer(0);
            if (!updated.rows[0].isNull(1))
                installation.pendingCount = updated.rows[0].integer(1);
        }
        return std::nullopt;
    }

    // Asks for the highest version of each kind first and loads content only for a client that is
    // behind, so an up-to-date client costs no file read.
    std::optional<SqlError> newerFiles(CheckAnswer& answer) {
        SqlResult newest;
        if (auto error =
                sql_.execute("SELECT kind, MAX(version) FROM published_files GROUP BY kind", {}, &newest))
            return error;
        for (const SqlRow& row : newest.rows) {
            const std::string kind = row.text(0);
            const auto version = static_cast<std::uint32_t>(row.integer(1));
            const bool database = kind == kDatabaseFileKind;
            // Other kinds may be in the table; they have no place in the answer.
            if (!database && kind != kInstallerFileKind)
                continue;
            (database ? answer.newestDatabaseDate : answer.newestProgramVersion) = version;
            const std::uint32_t clientHas = database ? request_.databaseDate : request_.programVersion;
            // The newest number is already in the answer by now, so a client that is up to date
            // still learns it. With 3000 published, a client at 3000 stops here and one at 2500
            // goes on.
            if (version <= clientHas)
                continue;
            SqlResult file;
            const SqlValue params[] = {kind, std::int64_t{version}};
            if (auto error = sql_.execute(
                    "SELECT content FROM published_files WHERE kind = ? AND version = ?", params, &file))
                return error;
            if (!file.rows.empty())
                (database ? answer.database : answer.installer) = file.rows[0].bytes(0);
        }
        return std::nullopt;
    }

    SqlConnection& sql_;
    const CheckRequest& request_;
    std::int64_t now_;
    std::vector<LogRecord> records_;
};

}  // namespace

UpdateStore::UpdateStore(const std::string& uri, std::size_t connections) : pool_(uri, connections) {}

// Hands the connection to the free function of the same name; the server:: prefix is needed
// because this method would otherwise hide it.
std::optional<std::string> UpdateStore::migrate() {
    std::string error;
    auto connection = pool_.acquire(error);
    if (!connection)
        return error;
    return server::migrate(*connection);
}

std::optional<SqlError> UpdateStore::inTransaction(
    Access access, const std::function<std::optional<SqlError>(SqlConnection&)>& work) {
    std::string openError;
    auto connection = pool_.acquire(openError);
    if (!connection)
        return unavailable(openError);
    if (auto error = access == Access::write ? connection->beginWrite() : connection->beginRead())
        return error;
    if (auto error = work(*connection)) {
        connection->rollback();
        return error;
    }
    if (auto error = connection->commit()) {
        connection->rollback();
        return error;
    }
    return std::nullopt;
}

ExchangeOutcome UpdateStore::recordExchange(const CheckRequest& request, std::int64_t now) {
    ExchangeOutcome outcome;
    const auto error = inTransaction(Access::write, [&](SqlConnection& sql) {
        outcome = {};
        return Exchange(sql, request, now).run(outcome);
    });
    if (error) {
        outcome.answer.reset();
        outcome.newEvents = 0;
        outcome.error = *error;
    }
    return outcome;
}

std::optional<SqlError> UpdateStore::publishFile(std::string_view kind, std::int64_t version,
                                                 std::span<const std::uint8_t> content, std::int64_t now) {
    return inTransaction(Access::write, [&](SqlConnection& sql) -> std::optional<SqlError> {
        const SqlValue key[] = {std::string(kind), version};
        if (auto error = sql.execute("DELETE FROM published_files WHERE kind = ? AND version = ?", key))
            return error;
        const SqlValue params[] = {std::string(kind), version, now, static_cast<std::int64_t>(content.size()),
                                   toBytes(content)};
        return sql.execute(
            "INSERT INTO published_files (kind, version, published_at, size, content) "
            "VALUES (?, ?, ?, ?, ?)",
            params);
    });
}

std::optional<SqlError> UpdateStore::setProgrammingCount(std::int64_t installation, std::uint32_t count,
                                                         bool& found) {
    return inTransaction(Access::write, [&](SqlConnection& sql) -> std::optional<SqlError> {
        const SqlValue params[] = {std::int64_t{count}, installation};
        SqlResult updated;
        if (auto error = sql.execute("UPDATE installations SET pending_programming_count = ? WHERE id = ?",
                                     params, &updated))
            return error;
        found = updated.changedRows == 1;
        return std::nullopt;
    });
}

std::optional<SqlError> UpdateStore::query(std::string_view sql, std::span<const SqlValue> params,
                                           SqlResult& rows) {
    return inTransaction(Access::read,
                         [&](SqlConnection& connection) { return connection.execute(sql, params, &rows); });
}

// The parameters of "(CAST(? AS BIGINT) IS NULL OR column = ?) AND (CAST(? AS BIGINT) IS NULL OR time >= ?)".
static std::array<SqlValue, 4> filterParams(const ListFilter& filter) {
    // Placeholders are positional, so each filter is bound twice: once for the NULL test that
    // switches it off and once for the comparison. Installation 7 with no time limit becomes 7, 7,
    // NULL, NULL.
    const SqlValue installation = nullable(filter.installation.has_value(), filter.installation.value_or(0));
    const SqlValue since = nullable(filter.since.has_value(), filter.since.value_or(0));
    return {installation, installation, since, since};
}

std::optional<SqlError> UpdateStore::installations(const ListFilter& filter, SqlResult& rows) {
    const auto params = filterParams(filter);
    return query(
        "SELECT id, first_seen, last_seen, exchanges, program_version, database_date, programming_count, "
        "language, pending_programming_count FROM installations "
        "WHERE (CAST(? AS BIGINT) IS NULL OR id = ?) AND (CAST(? AS BIGINT) IS NULL OR last_seen >= ?) ORDER "
        "BY id",
        params, rows);
}

std::optional<SqlError> UpdateStore::events(const ListFilter& filter, SqlResult& rows) {
    const auto params = filterParams(filter);
    SqlResult spans;
    if (auto error = query(
            "SELECT installation_id, generation, log_offset, received_at, records FROM event_spans "
            "WHERE (CAST(? AS BIGINT) IS NULL OR installation_id = ?) AND (CAST(? AS BIGINT) IS "
            "NULL OR received_at >= ?) ORDER BY installation_id, generation, log_offset, records_digest",
            params, spans))
        return error;
    rows = {};
    rows.columns = {"installation_id", "generation", "log_offset", "received_at", "kind",
                    "event_time",      "cut_off",    "raw"};
    for (const SqlRow& span : spans.rows) {
        for (const StoredRecord& stored : spanRecords(span.integer(2), span.bytes(4))) {
            const LogRecord& record = stored.record;
            rows.rows.push_back({{span.values[0], span.values[1], static_cast<std::int64_t>(record.offset),
                                  span.values[3], std::string(logRecordKindName(record.kind)),
                                  nullable(record.time.has_value(), record.time.value_or(0)),
                                  std::int64_t{record.cutOff}, toBytes(stored.raw)}});
        }
    }
    // Runs of one generation may interleave (a record that replaces a cut-off one starts a run of its own).
    std::stable_sort(rows.rows.begin(), rows.rows.end(), [](const SqlRow& a, const SqlRow& b) {
        return std::make_tuple(a.integer(0), a.integer(1), a.integer(2)) <
               std::make_tuple(b.integer(0), b.integer(1), b.integer(2));
    });
    return std::nullopt;
}

// Whatever does not begin with "sqlite:" counts as PostgreSQL, so both spellings of its scheme
// give the same name.
std::string_view UpdateStore::engineName() {
    return pool_.uri().rfind("sqlite:", 0) == 0 ? "sqlite" : "postgresql";
}

std::string resolveStoreUri(const std::string& given) {
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    if (given.rfind("sqlite:", 0) == 0 || given.rfind("postgresql://", 0) == 0 ||
        given.rfind("postgres://", 0) == 0)
        return given;
    // Any other text is taken for a file path: "data.db" becomes "sqlite:data.db".
    if (!given.empty())
        return "sqlite:" + given;
    std::filesystem::path directory;
    // A variable that is set but empty counts as not set, here and for the next one.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        // systemd may list several directories separated by colons; the first is ours.
        directory = std::string(state).substr(0, std::string(state).find(':'));
    } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
        directory = std::filesystem::path(xdg) / "quorvel-server";
    } else {
        // With no HOME either, the path is relative to the working directory.
        const char* home = std::getenv("HOME");
        directory = std::filesystem::path(home ? home : ".") / ".local/state/quorvel-server";
    }
    // A failure here is not reported; the URI is returned all the same, and a missing directory
    // shows only when the database is opened.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    return "sqlite:" + (directory / "quorvel-server.sqlite").string();
}

}  // namespace quorvel::server
