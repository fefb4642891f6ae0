// Writing a catalogue of 300,000 models and 3,000 brands into a "db.dat" image.
#include <benchmark/benchmark.h>

#include "bench/database_bench_catalogue.h"

namespace quorvel {
namespace {

void BM_BuildDatabase(benchmark::State& state) {
    const Catalogue catalogue = bench::generateCatalogue();
    std::vector<std::uint8_t> file;
    std::string detail;
    for (auto _ : state) {
        if (DatabaseWriter().build(catalogue, file, detail) != kSuccess)
            state.SkipWithError(detail.c_str());
    }
    state.counters["fileMiB"] = static_cast<double>(file.size()) / (1 << 20);
}
BENCHMARK(BM_BuildDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
