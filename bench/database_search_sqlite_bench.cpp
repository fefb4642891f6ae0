// The catalogue search against SQLite holding the same rows in the same order, set up as a developer
// would for these queries: indexes on the models' brand and type mask, an FTS5 trigram table over the
// folded names, ANALYZE, prepared statements, every column of a result row read. Every query kind at
// 30,000, 300,000 and 2,000,000 models, warm and with the caches evicted. Built only where SQLite is found.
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

// FTS5 trigrams find texts of three units and more; shorter ones take LIKE over the names.
constexpr std::size_t kTrigram = 3;

struct Sqlite {
    sqlite3* db = nullptr;
    ~Sqlite() { sqlite3_close(db); }
    bool run(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

struct Statement {
    sqlite3_stmt* statement = nullptr;
    ~Statement() { sqlite3_finalize(statement); }
};

// An in-memory SQLite database with what a result row shows of every model that can be one, in search order.
std::unique_ptr<Sqlite> sqliteCopy(const CodeDatabase& db, std::string& note) {
    auto sql = std::make_unique<Sqlite>();
    if (sqlite3_open(":memory:", &sql->db) != SQLITE_OK ||
        !sql->run("CREATE TABLE brands(slot INTEGER PRIMARY KEY, name TEXT NOT NULL, main INTEGER);"
                  "CREATE TABLE models(pos INTEGER PRIMARY KEY, id INTEGER, brand INTEGER, types INTEGER,"
                  " code INTEGER, keys INTEGER, type_name TEXT, name TEXT, folded TEXT NOT NULL);"
                  "BEGIN")) {
        note = "SQLite cannot make its tables";
        return nullptr;
    }
    Statement brands;
    Statement models;
    sqlite3_prepare_v2(sql->db, "INSERT INTO brands VALUES (?, ?, ?)", -1, &brands.statement, nullptr);
    sqlite3_prepare_v2(sql->db, "INSERT INTO models VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", -1,
                       &models.statement, nullptr);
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
    // A row shows the name of the first type (table order) with the model's mask.
    std::map<std::uint32_t, std::string> typeNames;
    for (std::uint32_t i = 0; i < db.count(slot::kDeviceTypes); ++i) {
        const DeviceTypeRecord type = DeviceTypeRecord::read(db.record(slot::kDeviceTypes, i));
        typeNames.emplace(type.typeMask, toUtf8(db.string(type.name)));
    }
    std::int64_t position = 0;
    for (const std::uint32_t r : db.indexArray(slot::kModels, 1)) {
        const ModelRecord model = ModelRecord::read(db.record(slot::kModels, r));
        const std::uint32_t brand = db.findBrand(model.brandId);
        if (model.typeMask == 0 || brand == kNotFound)
            continue;
        const std::string name = toUtf8(db.string(model.name));
        const std::string folded = toUtf8(db.normalize(db.string(model.name)));
        const std::string& typeName = typeNames[model.typeMask];
        const std::span<const std::uint8_t> code = db.firstCodeRecord(model.codeNumber);
        const bool keys = model.keyAssignmentDocument != 0 ||
                          (!code.empty() && CodeRecord::read(code).keyAssignmentDocument > 0);
        sqlite3_bind_int64(models.statement, 1, position++);
        sqlite3_bind_int64(models.statement, 2, model.modelId);
        sqlite3_bind_int64(models.statement, 3, brand);
        sqlite3_bind_int64(models.statement, 4, model.typeMask);
        sqlite3_bind_int64(models.statement, 5, model.codeNumber);
        sqlite3_bind_int64(models.statement, 6, keys ? 1 : 0);
        sqlite3_bind_text(models.statement, 7, typeName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(models.statement, 8, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(models.statement, 9, folded.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(models.statement);
        sqlite3_reset(models.statement);
    }
    if (!sql->run("COMMIT;"
                  "CREATE INDEX models_brand ON models(brand);"
                  "CREATE INDEX models_types ON models(types);"
                  "CREATE VIRTUAL TABLE names USING fts5(folded, content='models', content_rowid='pos',"
                  " tokenize='trigram');"
                  "INSERT INTO names(names) VALUES('rebuild');"
                  "ANALYZE")) {
        note = std::string("SQLite cannot hold the rows: ") + sqlite3_errmsg(sql->db);
        return nullptr;
    }
    return sql;
}

// The query for each kind: a brand prefix (own name, or an alias's, which selects its main brand), the
// type mask, the model text through the trigram table (or LIKE when shorter than a trigram), in search
// order, for at most as many rows as a search gives.
std::string queryText(const bench::SearchQuery& query) {
    const bool trigrams = query.model.size() >= kTrigram;
    std::string sql = "SELECT m.id, m.code, m.keys, m.type_name, m.brand, m.name FROM ";
    sql += trigrams ? "names JOIN models m ON m.pos = names.rowid WHERE names MATCH ?2" : "models m WHERE 1";
    if (!query.brand.empty()) {
        sql +=
            " AND m.brand IN (SELECT slot FROM brands WHERE name <> '' AND substr(name, 1, length(?1)) = ?1"
            " UNION SELECT main FROM brands WHERE main IS NOT NULL AND name <> ''"
            " AND substr(name, 1, length(?1)) = ?1)";
    }
    if (query.types != 0)
        sql += " AND (m.types & ?3) <> 0";
    if (!query.model.empty() && !trigrams)
        sql += " AND m.folded LIKE ?2";
    sql += trigrams ? " ORDER BY names.rowid" : " ORDER BY m.pos";
    return sql + " LIMIT " + std::to_string(bench::kQueryRows);
}

struct SqliteRow {
    std::uint32_t id;
    std::uint32_t code;
    bool keys;
    std::string typeName;
    std::uint32_t brand;
    std::string name;
};

std::vector<SqliteRow> sqliteSearch(sqlite3_stmt* statement, const bench::SearchQuery& query) {
    const std::string brand = toUtf8(query.brand);
    const std::string model = toUtf8(query.model);
    const std::string text = model.size() >= kTrigram ? "\"" + model + "\"" : "%" + model + "%";
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, brand.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 3, query.types);
    std::vector<SqliteRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.push_back({static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0)),
                        static_cast<std::uint32_t>(sqlite3_column_int64(statement, 1)),
                        sqlite3_column_int(statement, 2) != 0,
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)),
                        static_cast<std::uint32_t>(sqlite3_column_int64(statement, 4)),
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 5))});
    }
    return rows;
}

struct Contenders {
    CodeDatabase* db = nullptr;
    std::unique_ptr<Sqlite> sqlite;
};

Contenders* contenders(std::uint32_t models, std::string& note) {
    static std::map<std::uint32_t, std::unique_ptr<Contenders>> made;
    if (const auto found = made.find(models); found != made.end())
        return found->second.get();
    auto c = std::make_unique<Contenders>();
    if (!(c->db = bench::sampleDatabase(models, note)) || !(c->sqlite = sqliteCopy(*c->db, note)))
        return nullptr;
    return (made[models] = std::move(c)).get();
}

// Ours and SQLite in turns; arguments: size, query, cold. The figure is our time over SQLite's.
void BM_SearchAgainstSqlite(benchmark::State& state) {
    std::string note;
    Contenders* c = contenders(kSampleSizes[state.range(0)], note);
    if (!c)
        return state.SkipWithError(note.c_str());
    const bench::SearchQuery& query = kSearchQueries[state.range(1)];
    const bool cold = state.range(2) != 0;
    const std::string sql = queryText(query);
    Statement statement;
    if (sqlite3_prepare_v2(c->sqlite->db, sql.c_str(), -1, &statement.statement, nullptr) != SQLITE_OK)
        return state.SkipWithError(sqlite3_errmsg(c->sqlite->db));
    std::vector<std::uint32_t> ours;
    for (const SearchRow& row : c->db->search(query.types, query.brand, query.model, bench::kQueryRows))
        ours.push_back(row.modelId);
    std::vector<std::uint32_t> theirs;
    for (const SqliteRow& row : sqliteSearch(statement.statement, query))
        theirs.push_back(row.id);
    if (theirs != ours)
        return state.SkipWithError("SQLite finds other rows");

    double oursTime = 0;
    double sqliteTime = 0;
    for (auto _ : state) {
        const double t = bench::timed(cold, [&] {
            benchmark::DoNotOptimize(c->db->search(query.types, query.brand, query.model, bench::kQueryRows));
        });
        oursTime += t;
        sqliteTime +=
            bench::timed(cold, [&] { benchmark::DoNotOptimize(sqliteSearch(statement.statement, query)); });
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetLabel(query.name);
    state.counters["oursMs"] = oursTime / n * 1e3;
    state.counters["sqliteMs"] = sqliteTime / n * 1e3;
    state.counters["oursOverSqlite"] = oursTime / sqliteTime;
    state.counters["rows"] = static_cast<double>(ours.size());
}
BENCHMARK(BM_SearchAgainstSqlite)->Apply(bench::everyQueryWarm)->Iterations(bench::kColdSamples);
BENCHMARK(BM_SearchAgainstSqlite)->Apply(bench::everyQueryCold);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
