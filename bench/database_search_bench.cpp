// Catalogue searches over the sample catalogue at 30,000, 300,000 and 2,000,000 models, against a plain loop
// over contiguous arrays of the same data, and how the full scan grows with the catalogue.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/database_bench_catalogue.h"
#include "database/records.h"

namespace quorvel {
namespace {

using bench::kSampleSizes;
using bench::kSearchQueries;

// What every full scan must at least read, laid out contiguously in search order: each model's type mask
// and brand record, the brand match flags, and every unit of every folded name, in bytes when every unit
// fits in one (as the search keeps them).
struct PlainArrays {
    std::vector<std::uint32_t> typeMasks;
    std::vector<std::uint32_t> brands;
    std::vector<std::uint8_t> flags;
    std::vector<char16_t> names;
    std::vector<std::uint8_t> narrowNames;

    explicit PlainArrays(const CodeDatabase& db) : flags(db.count(slot::kBrands), 1) {
        for (const std::uint32_t r : db.indexArray(slot::kModels, 1)) {
            const ModelRecord model = ModelRecord::read(db.record(slot::kModels, r));
            typeMasks.push_back(model.typeMask);
            brands.push_back(db.findBrand(model.brandId));
            const std::u16string name = db.normalize(db.string(model.name));
            names.insert(names.end(), name.begin(), name.end());
            names.push_back(0);
        }
        if (std::all_of(names.begin(), names.end(), [](char16_t unit) { return unit < 0x100; })) {
            narrowNames.assign(names.begin(), names.end());
            names.clear();
        }
    }
};

std::uint64_t plainLoop(const PlainArrays& a) {
    std::uint64_t sum = 0;
    for (std::size_t p = 0; p < a.typeMasks.size(); ++p)
        sum += a.typeMasks[p] + a.flags[a.brands[p]];
    for (const char16_t unit : a.names)
        sum += unit;
    for (const std::uint8_t unit : a.narrowNames)
        sum += unit;
    return sum;
}

const PlainArrays* plainArrays(std::uint32_t models, std::string& note) {
    static std::map<std::uint32_t, std::unique_ptr<PlainArrays>> made;
    if (const auto found = made.find(models); found != made.end())
        return found->second.get();
    const CodeDatabase* db = bench::sampleDatabase(models, note);
    return db ? (made[models] = std::make_unique<PlainArrays>(*db)).get() : nullptr;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_PlainLoop(benchmark::State& state) {
    std::string note;
    const PlainArrays* arrays = plainArrays(kSampleSizes[state.range(0)], note);
    if (!arrays)
        return state.SkipWithError(note.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLoop(*arrays));
}
BENCHMARK(BM_PlainLoop)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Every query kind at every size; arguments: size, query.
void BM_Search(benchmark::State& state) {
    std::string note;
    CodeDatabase* db = bench::sampleDatabase(kSampleSizes[state.range(0)], note);
    if (!db)
        return state.SkipWithError(note.c_str());
    const bench::SearchQuery& query = kSearchQueries[state.range(1)];
    std::size_t rows = 0;
    for (auto _ : state)
        rows = db->search(0, query.brand, query.model, bench::kQueryRows).size();
    state.SetLabel(query.name);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["searchIndexMiB"] = static_cast<double>(db->lookupBytes()) / (1 << 20);
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// The full scan and the plain loop in turns in one run; the ratio is the figure.
void BM_FullScanOverPlainLoop(benchmark::State& state) {
    std::string note;
    CodeDatabase* db = bench::sampleDatabase(kSampleSizes[state.range(0)], note);
    const PlainArrays* arrays = db ? plainArrays(kSampleSizes[state.range(0)], note) : nullptr;
    if (!arrays)
        return state.SkipWithError(note.c_str());
    const bench::SearchQuery& scan = kSearchQueries[0];
    double searchTime = 0;
    double loopTime = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainLoop(*arrays));
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(db->search(0, scan.brand, scan.model, bench::kQueryRows));
        const auto end = std::chrono::steady_clock::now();
        loopTime += seconds(middle - start);
        searchTime += seconds(end - middle);
        state.SetIterationTime(seconds(end - start));
    }
    state.counters["scanOverLoop"] = searchTime / loopTime;
}
BENCHMARK(BM_FullScanOverPlainLoop)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The full scan at every size in turns: time per model of each size over that of the size before it
// (1 is linear growth).
void BM_FullScanGrowth(benchmark::State& state) {
    std::array<CodeDatabase*, std::size(kSampleSizes)> dbs{};
    std::string note;
    for (std::size_t i = 0; i < dbs.size(); ++i) {
        if (!(dbs[i] = bench::sampleDatabase(kSampleSizes[i], note)))
            return state.SkipWithError(note.c_str());
    }
    const bench::SearchQuery& scan = kSearchQueries[0];
    std::array<double, std::size(kSampleSizes)> times{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < dbs.size(); ++i) {
            const auto before = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(dbs[i]->search(0, scan.brand, scan.model, bench::kQueryRows));
            times[i] += seconds(std::chrono::steady_clock::now() - before);
        }
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    }
    for (std::size_t i = 1; i < dbs.size(); ++i) {
        const double perModel = (times[i] / kSampleSizes[i]) / (times[i - 1] / kSampleSizes[i - 1]);
        state.counters["perModel" + std::to_string(kSampleSizes[i]) + "Over" + std::to_string(kSampleSizes[i - 1])] =
            perModel;
    }
}
BENCHMARK(BM_FullScanGrowth)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
