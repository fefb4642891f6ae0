// Catalogue searches over 300,000 models and 3,000 brands, against a plain loop over the same records.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/database_bench_catalogue.h"
#include "database/code_database.h"
#include "database/records.h"

namespace quorvel {
namespace {

CodeDatabase& database() {
    static CodeDatabase* db = [] {
        auto* loaded = new CodeDatabase;
        ExchangeBuffer scratch;
        if (loaded->load(bench::benchDatabasePath(), scratch) != kSuccess)
            std::abort();
        return loaded;
    }();
    return *db;
}

// What any search must at least do: read every model record in search order and every unit of its name.
std::uint64_t plainLoop(const CodeDatabase& db) {
    std::uint64_t sum = 0;
    for (const std::uint32_t r : db.indexArray(slot::kModels, 1)) {
        const ModelRecord model = ModelRecord::read(db.record(slot::kModels, r));
        sum += model.typeMask + model.brandId;
        for (const char16_t unit : db.string(model.name))
            sum += unit;
    }
    return sum;
}

void BM_PlainLoop(benchmark::State& state) {
    const CodeDatabase& db = database();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLoop(db));
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_SearchFullScan(benchmark::State& state) {
    CodeDatabase& db = database();
    for (auto _ : state) {
        const auto rows = db.search(0, u"", u"QZQZQZ", 1000);
        if (!rows.empty())
            state.SkipWithError("the model text matched");
    }
}
BENCHMARK(BM_SearchFullScan)->Unit(benchmark::kMillisecond);

void BM_SearchManyMatches(benchmark::State& state) {
    CodeDatabase& db = database();
    std::size_t rows = 0;
    for (auto _ : state)
        rows = db.search(0, u"", u"a1", 1000).size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchManyMatches)->Unit(benchmark::kMillisecond);

void BM_SearchBrandPrefix(benchmark::State& state) {
    CodeDatabase& db = database();
    std::size_t rows = 0;
    for (auto _ : state)
        rows = db.search(0, u"KB", u"", 1000).size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchBrandPrefix)->Unit(benchmark::kMillisecond);

void BM_SearchAllRows(benchmark::State& state) {
    CodeDatabase& db = database();
    for (auto _ : state)
        benchmark::DoNotOptimize(db.search(0, u"", u"", 9999));
}
BENCHMARK(BM_SearchAllRows)->Unit(benchmark::kMillisecond);

// The full scan and the plain loop in turns in one run.
void BM_FullScanOverPlainLoop(benchmark::State& state) {
    CodeDatabase& db = database();
    double scan = 0;
    double loop = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainLoop(db));
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(db.search(0, u"", u"QZQZQZ", 1000));
        const auto end = std::chrono::steady_clock::now();
        loop += std::chrono::duration<double>(middle - start).count();
        scan += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["scanOverLoop"] = scan / loop;
}
BENCHMARK(BM_FullScanOverPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
