// Catalogue searches over the sample catalogue at 30,000, 300,000 and 2,000,000 models, warm and with the
// caches evicted, against two honest floors over contiguous arrays of the same names: reading every name
// byte once, vectorised, and the best plain search loop (first and last unit of the text compared at 32
// places at once); and how every query kind grows with the catalogue.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bench/database_bench_catalogue.h"
#include "database/records.h"

namespace quorvel {
namespace {

using bench::kSampleSizes;
using bench::kSearchQueries;

// Every model that can be a result, in search order, with what a search over them needs: the type masks,
// the brand records, and the folded names back to back with a 0 byte after each (the sample's names are
// all below 0x100), with where each starts.
struct PlainArrays {
    std::vector<std::uint32_t> typeMasks;
    std::vector<std::uint32_t> brands;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint8_t> names;

    explicit PlainArrays(const CodeDatabase& db) {
        for (const std::uint32_t r : db.indexArray(slot::kModels, 1)) {
            const ModelRecord model = ModelRecord::read(db.record(slot::kModels, r));
            const std::uint32_t brand = db.findBrand(model.brandId);
            if (model.typeMask == 0 || brand == kNotFound)
                continue;
            typeMasks.push_back(model.typeMask);
            brands.push_back(brand);
            starts.push_back(static_cast<std::uint32_t>(names.size()));
            for (const char16_t unit : db.normalize(db.string(model.name)))
                names.push_back(static_cast<std::uint8_t>(unit));
            names.push_back(0);
        }
        starts.push_back(static_cast<std::uint32_t>(names.size()));
        // Room for the vector loads past the end.
        names.resize(names.size() + 64, 0);
    }
};

#if defined(__x86_64__)
// The floor: every name byte read once, 64 bytes a step, so that nothing is left to the compiler to drop.
__attribute__((target("avx2"))) std::uint64_t readOnce(const PlainArrays& a) {
    const std::uint8_t* p = a.names.data();
    const std::uint8_t* end = p + a.starts.back();
    __m256i sum = _mm256_setzero_si256();
    for (; p + 64 <= end; p += 64) {
        sum = _mm256_add_epi8(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        sum = _mm256_add_epi8(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    }
    std::uint64_t total = static_cast<std::uint64_t>(_mm256_movemask_epi8(sum));
    for (; p < end; ++p)
        total += *p;
    return total;
}

// The best plain search loop: the text's first and last byte compared at 32 places at once, a candidate
// checked whole, its model found by bisection over the starts and filtered by type and brand; at most
// `limit` positions.
__attribute__((target("avx2"))) std::size_t plainSearch(const PlainArrays& a,
                                                        const std::vector<std::uint8_t>& flags,
                                                        std::uint32_t mask, std::string_view needle,
                                                        std::size_t limit,
                                                        std::vector<std::uint32_t>& found) {
    found.clear();
    const std::size_t n = needle.size();
    const std::uint8_t* names = a.names.data();
    const std::uint8_t* end = names + a.starts.back();
    const __m256i front = _mm256_set1_epi8(needle.front());
    const __m256i back = _mm256_set1_epi8(needle.back());
    const std::uint8_t* p = names;
    while (p + n <= end && found.size() < limit) {
        const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 1));
        auto candidates = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(heads, front), _mm256_cmpeq_epi8(tails, back))));
        const std::uint8_t* next = p + 32;
        while (candidates != 0) {
            const std::uint8_t* place = p + std::countr_zero(candidates);
            candidates &= candidates - 1;
            if (place + n > end || std::memcmp(place, needle.data(), n) != 0)
                continue;
            const auto offset = static_cast<std::uint32_t>(place - names);
            const auto m = static_cast<std::size_t>(
                std::upper_bound(a.starts.begin(), a.starts.end(), offset) - a.starts.begin() - 1);
            if ((a.typeMasks[m] & mask) != 0 && flags[a.brands[m]] != 0 && found.size() < limit)
                found.push_back(static_cast<std::uint32_t>(m));
            // The rest of this name cannot give the model again.
            next = names + a.starts[m + 1];
            break;
        }
        p = next;
    }
    return found.size();
}
#endif

const PlainArrays* plainArrays(std::uint32_t models, std::string& note) {
    static std::map<std::uint32_t, std::unique_ptr<PlainArrays>> made;
    if (const auto found = made.find(models); found != made.end())
        return found->second.get();
    const CodeDatabase* db = bench::sampleDatabase(models, note);
    return db ? (made[models] = std::make_unique<PlainArrays>(*db)).get() : nullptr;
}

// Every query kind at every size, warm and cold; arguments: size, query, cold.
void BM_Search(benchmark::State& state) {
    std::string note;
    CodeDatabase* db = bench::sampleDatabase(kSampleSizes[state.range(0)], note);
    if (!db)
        return state.SkipWithError(note.c_str());
    const bench::SearchQuery& query = kSearchQueries[state.range(1)];
    std::size_t rows = 0;
    for (auto _ : state) {
        state.SetIterationTime(bench::timed(state.range(2) != 0, [&] {
            rows = db->search(query.types, query.brand, query.model, bench::kQueryRows).size();
        }));
    }
    state.SetLabel(query.name);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["lookupsMiB"] = static_cast<double>(db->lookupBytes()) / (1 << 20);
    state.counters["textIndexOverTables"] =
        static_cast<double>(db->textIndexBytes()) / static_cast<double>(db->heldBytes() - db->lookupBytes());
}
BENCHMARK(BM_Search)->Apply(bench::everyQueryWarm);
BENCHMARK(BM_Search)->Apply(bench::everyQueryCold);

// The full scan (the text index not built) against both floors, in turns in one run, with the wide scan
// and the narrow one; arguments: size, cold.
void BM_FullScanAgainstFloors(benchmark::State& state) {
#if defined(__x86_64__)
    std::string note;
    CodeDatabase* db = bench::sampleDatabase(kSampleSizes[state.range(0)], note, TextIndexUse::never);
    const PlainArrays* arrays = db ? plainArrays(kSampleSizes[state.range(0)], note) : nullptr;
    if (!arrays)
        return state.SkipWithError(note.c_str());
    if (!__builtin_cpu_supports("avx2"))
        return state.SkipWithError("no AVX2 here");
    const bench::SearchQuery& scan = kSearchQueries[bench::kFullScan];
    const std::vector<std::uint8_t> flags(db->count(slot::kBrands), 1);
    const bool cold = state.range(1) != 0;
    std::vector<std::uint32_t> found;
    double floorTime = 0;
    double loopTime = 0;
    double wideTime = 0;
    double narrowTime = 0;
    for (auto _ : state) {
        floorTime += bench::timed(cold, [&] { benchmark::DoNotOptimize(readOnce(*arrays)); });
        loopTime += bench::timed(cold, [&] {
            benchmark::DoNotOptimize(
                plainSearch(*arrays, flags, 0xFFFFFFFF, "QZQZQZ", bench::kQueryRows, found));
        });
        db->setUnitScan(UnitScan::narrow);
        narrowTime += bench::timed(cold, [&] {
            benchmark::DoNotOptimize(db->search(0, scan.brand, scan.model, bench::kQueryRows));
        });
        db->setUnitScan(UnitScan::wide);
        const double wide = bench::timed(cold, [&] {
            benchmark::DoNotOptimize(db->search(0, scan.brand, scan.model, bench::kQueryRows));
        });
        wideTime += wide;
        state.SetIterationTime(wide);
    }
    db->setUnitScan(widestUnitScan());
    state.counters["scanOverFloor"] = wideTime / floorTime;
    state.counters["scanOverPlainLoop"] = wideTime / loopTime;
    state.counters["narrowScanOverFloor"] = narrowTime / floorTime;
    state.counters["plainLoopOverFloor"] = loopTime / floorTime;
    state.counters["floorMs"] = floorTime / static_cast<double>(state.iterations()) * 1e3;
    state.counters["nameMiB"] = static_cast<double>(arrays->starts.back()) / (1 << 20);
#else
    state.SkipWithError("the floors are written for x86-64");
#endif
}
BENCHMARK(BM_FullScanAgainstFloors)
    ->ArgsProduct({{0, 1, 2}, {0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScanAgainstFloors)
    ->ArgsProduct({{0, 1, 2}, {1}})
    ->Iterations(bench::kColdSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every query kind at every size in turns: time per model at 2M over that at 30k (1 is linear growth; the
// row-limited kinds need not grow at all). Argument: cold.
void BM_Growth(benchmark::State& state) {
    std::array<CodeDatabase*, std::size(kSampleSizes)> dbs{};
    std::string note;
    for (std::size_t i = 0; i < dbs.size(); ++i) {
        if (!(dbs[i] = bench::sampleDatabase(kSampleSizes[i], note)))
            return state.SkipWithError(note.c_str());
    }
    const bool cold = state.range(0) != 0;
    std::array<std::array<double, std::size(kSampleSizes)>, std::size(kSearchQueries)> times{};
    for (auto _ : state) {
        double total = 0;
        for (std::size_t q = 0; q < std::size(kSearchQueries); ++q) {
            const bench::SearchQuery& query = kSearchQueries[q];
            for (std::size_t i = 0; i < dbs.size(); ++i) {
                const double t = bench::timed(cold, [&] {
                    benchmark::DoNotOptimize(
                        dbs[i]->search(query.types, query.brand, query.model, bench::kQueryRows));
                });
                times[q][i] += t;
                total += t;
            }
        }
        state.SetIterationTime(total);
    }
    const std::size_t last = std::size(kSampleSizes) - 1;
    for (std::size_t q = 0; q < std::size(kSearchQueries); ++q) {
        state.counters["q" + std::to_string(q) + "PerModel2MOver30k"] =
            (times[q][last] / kSampleSizes[last]) / (times[q][0] / kSampleSizes[0]);
    }
}
BENCHMARK(BM_Growth)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Growth)->Arg(1)->Iterations(bench::kColdSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
