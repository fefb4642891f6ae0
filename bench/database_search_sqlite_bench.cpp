// The catalogue search against SQLite holding the same rows in the same order (the folded model names in
// search order, the brands with their main brands), without an index and with an index on the brand, for
// every query kind at 30,000, 300,000 and 2,000,000 models. Built only where SQLite is found.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

#include "bench/database_bench_catalogue.h"
#include "core/utf.h"
#include "database/records.h"

namespace quorvel {
namespace {

using bench::kSampleSizes;
using bench::kSearchQueries;

struct Sqlite {
    sqlite3* db = nullptr;
    ~Sqlite() { sqlite3_close(db); }
    bool run(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

struct Statement {
    sqlite3_stmt* statement = nullptr;
    ~Statement() { sqlite3_finalize(statement); }
};

// An in-memory SQLite database with the search's rows; with `brandIndex` an index on the models' brand.
std::unique_ptr<Sqlite> sqliteCopy(const CodeDatabase& db, bool brandIndex, std::string& note) {
    auto sql = std::make_unique<Sqlite>();
    if (sqlite3_open(":memory:", &sql->db) != SQLITE_OK ||
        !sql->run("CREATE TABLE brands(slot INTEGER PRIMARY KEY, name TEXT NOT NULL, main INTEGER);"
                  "CREATE TABLE models(pos INTEGER PRIMARY KEY, id INTEGER, brand INTEGER, types INTEGER,"
                  " name TEXT NOT NULL);"
                  "BEGIN")) {
        note = "SQLite cannot make its tables";
        return nullptr;
    }
    Statement brands;
    Statement models;
    sqlite3_prepare_v2(sql->db, "INSERT INTO brands VALUES (?, ?, ?)", -1, &brands.statement, nullptr);
    sqlite3_prepare_v2(sql->db, "INSERT INTO models VALUES (?, ?, ?, ?, ?)", -1, &models.statement, nullptr);
    for (std::uint32_t i = 0; i < db.count(slot::kBrands); ++i) {
        const BrandRecord brand = BrandRecord::read(db.record(slot::kBrands, i));
        const std::string name = toUtf8(db.string(brand.name));
        sqlite3_bind_int64(brands.statement, 1, i);
        sqlite3_bind_text(brands.statement, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        const std::uint32_t main = brand.isAlias() ? db.findBrand(brand.mainBrandId) : kNotFound;
        if (main == kNotFound) {
            sqlite3_bind_null(brands.statement, 3);
        } else {
            sqlite3_bind_int64(brands.statement, 3, main);
        }
        sqlite3_step(brands.statement);
        sqlite3_reset(brands.statement);
    }
    std::int64_t position = 0;
    for (const std::uint32_t r : db.indexArray(slot::kModels, 1)) {
        const ModelRecord model = ModelRecord::read(db.record(slot::kModels, r));
        const std::string name = toUtf8(db.normalize(db.string(model.name)));
        sqlite3_bind_int64(models.statement, 1, position++);
        sqlite3_bind_int64(models.statement, 2, model.modelId);
        sqlite3_bind_int64(models.statement, 3, db.findBrand(model.brandId));
        sqlite3_bind_int64(models.statement, 4, model.typeMask);
        sqlite3_bind_text(models.statement, 5, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(models.statement);
        sqlite3_reset(models.statement);
    }
    if (!sql->run("COMMIT") || (brandIndex && !sql->run("CREATE INDEX models_brand ON models(brand)"))) {
        note = "SQLite cannot hold the rows";
        return nullptr;
    }
    return sql;
}

// The query a developer would write for each kind: a brand prefix (own name, or an alias's, which selects
// its main brand) and a LIKE over the folded name, in search order, for at most 1000 rows.
std::string queryText(const bench::SearchQuery& query) {
    std::string sql = "SELECT id FROM models WHERE 1";
    if (!query.brand.empty()) {
        sql += " AND brand IN (SELECT slot FROM brands WHERE name <> '' AND substr(name, 1, length(?1)) = ?1"
               " UNION SELECT main FROM brands WHERE main IS NOT NULL AND name <> ''"
               " AND substr(name, 1, length(?1)) = ?1)";
    }
    if (!query.model.empty())
        sql += " AND name LIKE ?2";
    return sql + " ORDER BY pos LIMIT " + std::to_string(bench::kQueryRows);
}

std::vector<std::uint32_t> sqliteSearch(sqlite3_stmt* statement, const bench::SearchQuery& query) {
    const std::string brand = toUtf8(query.brand);
    const std::string like = "%" + toUtf8(query.model) + "%";
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, brand.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, like.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::uint32_t> ids;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ids.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0)));
    return ids;
}

struct Contenders {
    CodeDatabase* db = nullptr;
    std::unique_ptr<Sqlite> plain;
    std::unique_ptr<Sqlite> indexed;
};

Contenders* contenders(std::uint32_t models, std::string& note) {
    static std::map<std::uint32_t, std::unique_ptr<Contenders>> made;
    if (const auto found = made.find(models); found != made.end())
        return found->second.get();
    auto c = std::make_unique<Contenders>();
    if (!(c->db = bench::sampleDatabase(models, note)) || !(c->plain = sqliteCopy(*c->db, false, note)) ||
        !(c->indexed = sqliteCopy(*c->db, true, note))) {
        return nullptr;
    }
    return (made[models] = std::move(c)).get();
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Ours, SQLite without an index and SQLite with the brand index, in turns; arguments: size, query. The
// figures are SQLite's times over ours.
void BM_SearchAgainstSqlite(benchmark::State& state) {
    std::string note;
    Contenders* c = contenders(kSampleSizes[state.range(0)], note);
    if (!c)
        return state.SkipWithError(note.c_str());
    const bench::SearchQuery& query = kSearchQueries[state.range(1)];
    const std::string sql = queryText(query);
    Statement plain;
    Statement indexed;
    if (sqlite3_prepare_v2(c->plain->db, sql.c_str(), -1, &plain.statement, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(c->indexed->db, sql.c_str(), -1, &indexed.statement, nullptr) != SQLITE_OK) {
        return state.SkipWithError("SQLite does not take the query");
    }
    std::vector<std::uint32_t> ours;
    for (const SearchRow& row : c->db->search(0, query.brand, query.model, bench::kQueryRows))
        ours.push_back(row.modelId);
    if (sqliteSearch(plain.statement, query) != ours || sqliteSearch(indexed.statement, query) != ours)
        return state.SkipWithError("SQLite finds other rows");

    double oursTime = 0;
    double plainTime = 0;
    double indexedTime = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c->db->search(0, query.brand, query.model, bench::kQueryRows));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sqliteSearch(plain.statement, query));
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sqliteSearch(indexed.statement, query));
        const auto t3 = std::chrono::steady_clock::now();
        oursTime += seconds(t1 - t0);
        plainTime += seconds(t2 - t1);
        indexedTime += seconds(t3 - t2);
        state.SetIterationTime(seconds(t3 - t0));
    }
    const double n = static_cast<double>(state.iterations());
    state.SetLabel(query.name);
    state.counters["oursMs"] = oursTime / n * 1e3;
    state.counters["likeOverOurs"] = plainTime / oursTime;
    state.counters["brandIndexOverOurs"] = indexedTime / oursTime;
    state.counters["rows"] = static_cast<double>(ours.size());
}
BENCHMARK(BM_SearchAgainstSqlite)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
