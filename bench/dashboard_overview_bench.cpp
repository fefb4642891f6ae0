// The dashboard's pages over a store of 10 million uploaded log records, on SQLite and on PostgreSQL.
//
// The store is filled once by a bulk filler below (a year of a field of 100,000 installations, seeded) and
// kept for later runs: SQLite in dashboard-bench-<records>.sqlite in the working directory, PostgreSQL in
// the database quorvel_bench_<records> of the server that QUORVEL_BENCH_POSTGRESQL names
// ("postgresql://USER@HOST:PORT"; without it the PostgreSQL runs are left out). QUORVEL_BENCH_RECORDS sets
// the number of records (default 10,000,000), QUORVEL_BENCH_ENGINES the engines (default
// "sqlite,postgresql"). The day sums that the dashboard keeps are made by the pages themselves, on their
// first look at a day (RemotesAndModelsFirstView times that).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "server/admin/pages.h"
#include "server/admin/store_queries.h"
#include "server/migrations.h"
#include "server/sql.h"
#include "update/event_log.h"
#include "update/event_log_reader.h"
#include "update/tagged_record_stream.h"

namespace {

using namespace quorvel;
using server::SqlValue;

constexpr std::int64_t kNow = 1797638400;  // 2026-12-19 00:00 UTC
constexpr std::int64_t kYear = 365 * admin::kSecondsPerDay;
constexpr std::int64_t kInstallations = 100'000;
// The new records of one exchange, as the exchanges rows say (new_events).
constexpr std::int64_t kRecordsPerExchange = 25;
// The parameters of a statement are rows times columns: 400 rows of the 18 columns of remote_runs
// bind 7,200 values, and that product must stay within the engine's limit.
constexpr std::size_t kRowsPerStatement = 400;
// Counted by each BulkInsert for itself; 500 full statements reach it.
constexpr std::size_t kRowsPerTransaction = 200'000;
// Fills the code slots a run does not use, and the fifth word of a G2 run's record.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Unset or empty gives the default. The number also goes into the store's name and its marker, so
// each count has a store of its own.
std::int64_t recordCount() {
    const char* text = std::getenv("QUORVEL_BENCH_RECORDS");
    return text && *text ? std::atoll(text) : 10'000'000;
}

// True means that there was an error, so callers chain `!fail(...)` with && and stop at the first
// step that goes wrong.
bool fail(const std::optional<server::SqlError>& error, const char* what) {
    if (error)
        std::cerr << "dashboard bench: " << what << ": " << error->message << "\n";
    return error.has_value();
}

// Rows of one table, sent in multi-row statements and committed in large transactions.
class BulkInsert {
  public:
    // `head` is the statement up to VALUES and also labels error messages. `columns` must equal
    // the number of values in every added row, since flush matches placeholders to values by count
    // alone. The connection must already be in a write transaction, which flush may commit and
    // replace.
    BulkInsert(server::SqlConnection& sql, std::string head, std::size_t columns)
        : sql_(sql), head_(std::move(head)), columns_(columns) {}

    // Sends a statement with the 400th row and otherwise only collects, so the caller has to flush
    // after the last row. False means that sending failed.
    bool add(std::initializer_list<SqlValue> row) {
        params_.insert(params_.end(), row.begin(), row.end());
        return ++rows_ < kRowsPerStatement || flush();
    }
    bool flush() {
        if (rows_ == 0)
            return true;
        // Two rows of three columns end as "VALUES (?, ?, ?), (?, ?, ?)", with the values bound in
        // the order they were added.
        std::string tuple = "(";
        for (std::size_t c = 0; c < columns_; ++c)
            tuple += c ? ", ?" : "?";
        tuple += ")";
        std::string statement = head_ + " VALUES ";
        for (std::size_t r = 0; r < rows_; ++r)
            statement += (r ? ", " : "") + tuple;
        const bool ok = !fail(sql_.execute(statement, params_), head_.c_str());
        written_ += rows_;
        rows_ = 0;
        params_.clear();
        // The commit covers the whole connection, including rows another BulkInsert has sent over
        // it. A new transaction begins at once, so that later statements and the final commit in
        // fill find one open.
        if (ok && written_ >= kRowsPerTransaction) {
            written_ = 0;
            return !fail(sql_.commit(), "commit") && !fail(sql_.beginWrite(), "begin");
        }
        return ok;
    }

  private:
    server::SqlConnection& sql_;
    std::string head_;
    std::size_t columns_;
    std::vector<SqlValue> params_;
    std::size_t rows_ = 0;
    std::size_t written_ = 0;
};

// Tag and time take the first 8 bytes and each word 4 more: 3 words make 20 bytes, 13 words make
// 60.
server::Bytes recordBytes(std::uint32_t tag, std::uint32_t time, const std::vector<std::uint32_t>& words) {
    server::Bytes bytes(8 + 4 * words.size());
    writeWord(bytes.data(), tag);
    writeWord(bytes.data() + 4, time);
    for (std::size_t i = 0; i < words.size(); ++i)
        writeWord(bytes.data() + 8 + 4 * i, words[i]);
    return bytes;
}

// A year of the field: installations seen at random moments, ~4 exchanges each, and their log records
// (a fifth starts and exits, a tenth programmers, the rest identifications and programming runs, one run in
// eight failing with one of a few codes).
bool fill(server::SqlConnection& sql, std::int64_t records) {
    std::mt19937_64 random(7);
    const auto uniform = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    constexpr std::uint32_t kVersions[] = {0x05010002, 0x05010001, 0x05010001, 0x05000007};
    constexpr std::int64_t kDatabases[] = {1764547200, 1761955200, 1759276800};
    constexpr std::uint32_t kRemotes[] = {0x47310104, 0x47310102, 0x47310106,
                                          0x33440103, 0x33440216, 0x33440124};
    constexpr std::uint32_t kCodes[] = {0x10200, 0x10300, 0x10500, 0x10115, 0x130005, 0x990000};
    constexpr std::int64_t kFirmware[] = {0x01020304, 0x01020300, 0x01010000};

    if (fail(sql.beginWrite(), "begin"))
        return false;
    BulkInsert installations(
        sql,
        "INSERT INTO installations (id, first_seen, last_seen, exchanges, program_version, "
        "database_date, programming_count, language, log_generation, first_log_length, "
        "confirmed)",
        11);
    BulkInsert exchanges(
        sql,
        "INSERT INTO exchanges (installation_id, received_at, program_version, database_date, "
        "programming_count, language, log_length, new_events)",
        8);
    std::vector<std::int64_t> firstSeen(kInstallations), lastSeen(kInstallations);
    std::vector<std::int64_t> versions(kInstallations), databases(kInstallations);
    for (std::int64_t id = 1; id <= kInstallations; ++id) {
        const std::size_t i = static_cast<std::size_t>(id - 1);
        firstSeen[i] = kNow - uniform(0, kYear);
        lastSeen[i] = uniform(firstSeen[i], kNow);
        versions[i] = kVersions[uniform(0, 3)];
        databases[i] = kDatabases[uniform(0, 2)];
        if (!installations.add({id, firstSeen[i], lastSeen[i], std::int64_t{4}, versions[i], databases[i],
                                uniform(0, 500), uniform(0, 21), std::int64_t{4}, std::int64_t{0},
                                std::int64_t{1}}))
            return false;
    }
    if (!installations.flush())
        return false;
    for (std::int64_t id = 1; id <= kInstallations; ++id) {
        const std::size_t i = static_cast<std::size_t>(id - 1);
        for (const std::int64_t at : {firstSeen[i], uniform(firstSeen[i], lastSeen[i]),
                                      uniform(firstSeen[i], lastSeen[i]), lastSeen[i]})
            if (!exchanges.add({id, at, versions[i], databases[i], std::int64_t{0}, std::int64_t{0},
                                std::int64_t{4096}, kRecordsPerExchange}))
                return false;
    }
    if (!exchanges.flush())
        return false;

    BulkInsert spans(
        sql,
        "INSERT INTO event_spans (installation_id, generation, log_offset, records_digest, records, "
        "record_count, first_time, last_time, received_at)",
        9);
    BulkInsert runs(
        sql,
        "INSERT INTO remote_runs (installation_id, generation, log_offset, kind, event_time, day, result, "
        "remote_id, family, programmer_version, code0, code1, code2, code3, code4, code5, code6, "
        "code7)",
        18);
    const std::int64_t perInstallation = records / kInstallations;
    for (std::int64_t id = 1; id <= kInstallations; ++id) {
        std::int64_t offset = 0;
        // The records as the exchanges stored them: a run of consecutive records per exchange.
        server::Bytes span;
        std::int64_t spanOffset = 0, spanRecords = 0, firstTime = 0, lastTime = 0;
        const auto addSpan = [&] {
            if (spanRecords == 0)
                return true;
            server::Bytes digest(16);
            for (std::size_t i = 0; i < 8; ++i)
                digest[i] = static_cast<std::uint8_t>(spanOffset >> (8 * i));
            const bool added = spans.add({id, std::int64_t{0}, spanOffset, std::move(digest), std::move(span),
                                          spanRecords, firstTime, lastTime, lastTime});
            span.clear();
            spanRecords = 0;
            return added;
        };
        for (std::int64_t n = 0; n < perInstallation + (id <= records % kInstallations ? 1 : 0); ++n) {
            const auto time = static_cast<std::uint32_t>(uniform(firstSeen[id - 1], kNow));
            const std::int64_t pick = uniform(0, 99);
            const std::uint32_t remote = kRemotes[uniform(0, 5)];
            const bool g2 = (remote >> 24) == 0x33;
            std::uint32_t tag = kStartRecord;
            std::vector<std::uint32_t> words{static_cast<std::uint32_t>(id), 0x05010002, 1764547200};
            std::uint32_t result = 0;
            std::vector<std::uint32_t> codes(8, kNone);
            if (pick >= 20 && pick < 30) {
                tag = kProgrammerRecord;
                words = {0x0102, 0x0304, 42};
            } else if (pick >= 30) {
                tag = pick < 60 ? kIdentifyRecord : kProgrammingRecord;
                result = tag == kProgrammingRecord && uniform(0, 7) == 0 ? kCodes[uniform(0, 5)] : 0;
                for (std::size_t key = 0; key < (g2 ? 3u : 4u); ++key)
                    codes[key] = static_cast<std::uint32_t>(10000 + uniform(0, 1999));
                words = {result, 1, 2, remote, g2 ? kNone : 0xA10000};
                words.insert(words.end(), codes.begin(), codes.end());
            } else if (pick >= 10) {
                tag = kExitRecord;
                words = {3, 0, 2};
            }
            const server::Bytes raw = recordBytes(tag, time, words);
            if (spanRecords == 0) {
                spanOffset = offset;
                firstTime = lastTime = time;
            }
            span.insert(span.end(), raw.begin(), raw.end());
            firstTime = std::min<std::int64_t>(firstTime, time);
            lastTime = std::max<std::int64_t>(lastTime, time);
            if (++spanRecords == kRecordsPerExchange && !addSpan())
                return false;
            const std::string kind(logRecordKindName(logRecordKind(tag)));
            if (tag == kIdentifyRecord || tag == kProgrammingRecord) {
                SqlValue firmware;
                if (tag == kProgrammingRecord)
                    firmware = kFirmware[uniform(0, 2)];
                if (!runs.add({id, std::int64_t{0}, offset, kind, std::int64_t{time},
                               std::int64_t{time} / admin::kSecondsPerDay, std::int64_t{result},
                               std::int64_t{remote}, std::string(g2 ? "G2" : "G1"), firmware,
                               std::int64_t{codes[0]}, std::int64_t{codes[1]}, std::int64_t{codes[2]},
                               std::int64_t{codes[3]}, std::int64_t{codes[4]}, std::int64_t{codes[5]},
                               std::int64_t{codes[6]}, std::int64_t{codes[7]}}))
                    return false;
            }
            offset += static_cast<std::int64_t>(8 + 4 * words.size());
        }
        if (!addSpan())
            return false;
    }
    if (!spans.flush() || !runs.flush())
        return false;
    const SqlValue marker[] = {std::string("bench_records"), std::to_string(records)};
    return !fail(sql.execute("INSERT INTO admin_settings (name, value) VALUES (?, ?)", marker), "marker") &&
           !fail(sql.commit(), "commit");
}

// The store of `uri`, filled unless an earlier run filled it already.
bool prepare(const std::string& uri, std::int64_t records) {
    std::string error;
    auto sql = server::openSqlConnection(uri, error);
    if (!sql) {
        std::cerr << "dashboard bench: " << uri << ": " << error << "\n";
        return false;
    }
    // Comes before the marker is looked up, since a new database has no admin_settings table until
    // then.
    if (const auto failed = server::migrate(*sql)) {
        std::cerr << "dashboard bench: " << *failed << "\n";
        return false;
    }
    server::SqlResult marker;
    const SqlValue name[] = {std::string("bench_records")};
    if (fail(sql->execute("SELECT value FROM admin_settings WHERE name = ?", name, &marker), "marker"))
        return false;
    // A store filled with another number of records is refused, and its engine is then left out of
    // the benchmarks.
    if (!marker.rows.empty())
        return marker.rows[0].text(0) == std::to_string(records);
    std::cerr << "dashboard bench: filling " << uri << " with " << records << " records..." << std::endl;
    const auto start = std::chrono::steady_clock::now();
    // A successful fill ends with a commit, which the VACUUM below needs: PostgreSQL refuses to
    // run it inside a transaction.
    const bool filled = fill(*sql, records);
    // A fresh table has no visibility map yet; autovacuum would make one in time.
    if (filled && sql->engineName() == "postgresql")
        sql->execute("VACUUM ANALYZE", {});
    std::cerr
        << "dashboard bench: filled in "
        << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
        << " s" << std::endl;
    return filled;
}

// The pages are looked at half a day into the range's last day with runs: that day is counted from its runs,
// the days before from the sums the dashboard keeps of whole days.
constexpr std::int64_t kViewedAt = kNow - admin::kSecondsPerDay / 2;

bool forgetDaySums(const std::string& uri) {
    std::string error;
    auto sql = server::openSqlConnection(uri, error);
    if (!sql)
        return false;
    for (const char* table : {"run_days", "run_day_models", "run_day_firmware"})
        if (fail(sql->execute(std::string("DELETE FROM ") + table, {}), table))
            return false;
    return true;
}

template <typename Page>
void runPage(benchmark::State& state, const std::string& uri, Page page, bool firstView = false) {
    admin::StoreQueries queries(uri, 1, [] { return kViewedAt; });
    const admin::DateRange range = admin::dateRangeFrom("", "", kNow);
    for (auto _ : state) {
        if (firstView) {
            state.PauseTiming();
            if (!forgetDaySums(uri)) {
                state.SkipWithError("the kept day sums could not be removed");
                return;
            }
            state.ResumeTiming();
        }
        auto report = page(queries, range);
        if (!report) {
            state.SkipWithError(("the store did not answer: " + queries.lastError()).c_str());
            return;
        }
        benchmark::DoNotOptimize(report);
    }
    state.counters["records"] = static_cast<double>(recordCount());
}

void registerEngine(const std::string& engine, const std::string& uri) {
    const auto overview = [](admin::DashboardData& data, const admin::DateRange& range) {
        return admin::overviewReport(data, range, kNow);
    };
    const auto remotes = [](admin::DashboardData& data, const admin::DateRange& range) {
        return admin::remotesReport(data, nullptr, range);
    };
    const auto failures = [](admin::DashboardData& data, const admin::DateRange& range) {
        return admin::failuresReport(data, range);
    };
    benchmark::RegisterBenchmark(("Overview/" + engine).c_str(),
                                 [=](benchmark::State& s) { runPage(s, uri, overview); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark(("RemotesAndModels/" + engine).c_str(), [=](benchmark::State& s) {
        runPage(s, uri, remotes);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Failures/" + engine).c_str(), [=](benchmark::State& s) {
        runPage(s, uri, failures);
    })->Unit(benchmark::kMillisecond);
    // The first look at days not summed yet: the page sums them as it goes.
    benchmark::RegisterBenchmark(("RemotesAndModelsFirstView/" + engine).c_str(),
                                 [=](benchmark::State& s) { runPage(s, uri, remotes, true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of the arguments before anything else happens.
    benchmark::Initialize(&argc, argv);
    const std::int64_t records = recordCount();
    const char* engines = std::getenv("QUORVEL_BENCH_ENGINES");
    // Searched as plain text below, so the order of the engines and the separator between them do
    // not matter.
    const std::string wanted = engines && *engines ? engines : "sqlite,postgresql";
    const std::string sqlite = "sqlite:dashboard-bench-" + std::to_string(records) + ".sqlite";
    // Filling happens here, before any benchmark runs, and even if a filter later selects none for
    // this engine. When it fails, the other engine can still be measured.
    if (wanted.find("sqlite") != std::string::npos && prepare(sqlite, records))
        registerEngine("sqlite", sqlite);
    if (const char* server = std::getenv("QUORVEL_BENCH_POSTGRESQL");
        server && *server && wanted.find("postgresql") != std::string::npos) {
        // The name goes into CREATE DATABASE as text, since a database name cannot be a bound
        // parameter; it holds only a fixed prefix and a number.
        const std::string name = "quorvel_bench_" + std::to_string(records);
        std::string error;
        // Connects to the server's "postgres" database because the benchmark's own may not exist
        // yet. If this connection fails, prepare makes its own attempt below and reports the
        // error.
        if (auto admin = server::openSqlConnection(std::string(server) + "/postgres", error))
            admin->execute("CREATE DATABASE " + name, {});  // already there from an earlier run: fine
        const std::string uri = std::string(server) + "/" + name;
        if (prepare(uri, records))
            registerEngine("postgresql", uri);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
