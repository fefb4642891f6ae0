// Dumping the sample catalogue at 30,000, 300,000 and 2,000,000 models as a catalogue source, as
// `qvl db dump` does (modules in the linker's readable form): its time, and the peak memory of loading and
// dumping over the size of the text written.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <streambuf>

#include "bench/database_bench_catalogue.h"
#include "database/catalogue_dump.h"
#include "linker/module_json.h"

namespace quorvel {
namespace {

using bench::kSampleSizes;

// Takes the text and keeps only its length.
class CountingBuffer : public std::streambuf {
  public:
    std::uint64_t bytes = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += static_cast<std::uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++bytes;
        return traits_type::not_eof(c);
    }
};

ModuleCodec readableModules() {
    ModuleCodec codec;
    codec.decode = [](ModuleStore, std::span<const std::uint8_t> content) {
        return moduleToJson(content).value_or(nlohmann::json());
    };
    return codec;
}

std::uint64_t dump(const CodeDatabase& db) {
    CountingBuffer counted;
    std::ostream out(&counted);
    const ModuleCodec codec = readableModules();
    std::string detail;
    if (writeCatalogueJson(db, out, &codec, detail) != kSuccess)
        return 0;
    return counted.bytes;
}

void BM_Dump(benchmark::State& state) {
    std::string note;
    const CodeDatabase* db = bench::sampleDatabase(kSampleSizes[state.range(0)], note);
    if (!db)
        return state.SkipWithError(note.c_str());
    std::uint64_t bytes = 0;
    for (auto _ : state)
        bytes = dump(*db);
    state.counters["outputMiB"] = static_cast<double>(bytes) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Dump)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The peak resident memory of a load and a dump, as of `qvl db dump`, over the size of the text.
void BM_DumpPeakMemory(benchmark::State& state) {
    std::string note;
    const std::string path = bench::samplePath(kSampleSizes[state.range(0)], note);
    if (path.empty())
        return state.SkipWithError(note.c_str());
    double peak = 0;
    double output = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::uint64_t before = bench::statusKiB("VmRSS");
        if (!bench::resetPeakMemory())
            return state.SkipWithError("the peak of resident memory cannot be reset here");
        CodeDatabase db;
        if (db.load(path) != kSuccess)
            return state.SkipWithError("the load failed");
        output = static_cast<double>(dump(db));
        peak = static_cast<double>(bench::statusKiB("VmHWM") - before) * 1024;
    }
    state.counters["peakMiB"] = peak / (1 << 20);
    state.counters["outputMiB"] = output / (1 << 20);
    state.counters["peakOverOutput"] = peak / output;
}
BENCHMARK(BM_DumpPeakMemory)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
