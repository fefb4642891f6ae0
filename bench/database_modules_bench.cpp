// Image builds, which look up a code record and modules for every device key, over the sample catalogue at
// 30,000, 300,000 and 2,000,000 models: an eight-key linked (G1) image and a six-key direct (G2) image, with
// models spread over the whole catalogue, so their code records and modules lie all over the tables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <set>

#include "bench/database_bench_catalogue.h"
#include "core/text_table.h"
#include "linker/remote_image.h"
#include "simulator/sample_remotes.h"

namespace quorvel {
namespace {

using bench::kSampleSizes;

// The sample's six-key G1 remote with all eight device keys: its common module serves eight.
constexpr std::uint32_t kEightKeyRemote = 0x47310108;
constexpr std::uint32_t kSixKeyG1Remote = 0x47310106;
constexpr std::uint32_t kSixKeyG2Remote = 0x33440216;

// What the builds at one catalogue size share. It lives on the heap behind a pointer, so the
// database and texts keep their addresses while the image made from them is in use.
struct Builds {
    CodeDatabase database;
    TextTable texts;
    // Declared after the database and the texts, so it is destroyed before them.
    std::unique_ptr<RemoteImage> image;
    ModelIds linkedModels{};
    ModelIds directModels{};
};

// For each key the first model from an eighth (a sixth) of the way through the catalogue on whose code
// the family has a record.
ModelIds spreadModels(const Catalogue& c, std::uint32_t family, std::size_t keys) {
    // The code numbers that have a record in this family; a model qualifies only if its code is
    // among them.
    std::set<std::uint32_t> codes;
    for (const CatalogueCode& code : c.codes) {
        if (code.family == family)
            codes.insert(code.code);
    }
    ModelIds models;
    // A key whose search runs off the end of the catalogue keeps kNoModel, as do the places past
    // `keys`.
    models.fill(kNoModel);
    for (std::size_t k = 0; k < keys; ++k) {
        // The start points divide the catalogue into keys + 1 parts: with 30,000 models and eight
        // keys they are 3,333, 6,666 and so on up to 26,666. A search does not wrap round, and two
        // keys can settle on the same model where matches are sparse.
        for (std::size_t m = c.models.size() * (k + 1) / (keys + 1); m < c.models.size(); ++m) {
            if (codes.count(c.models[m].code) != 0) {
                models[k] = c.models[m].id;
                break;
            }
        }
    }
    return models;
}

// Makes the database, models and image for a size on first use and keeps them until the process
// ends, so the benchmarks share one copy. A failure returns null with the reason in `note` and is
// not remembered, so the next call tries again.
Builds* builds(std::uint32_t models, std::string& note) {
    static std::map<std::uint32_t, std::unique_ptr<Builds>> made;
    if (const auto found = made.find(models); found != made.end())
        return found->second.get();
    // Checked before anything is generated, so a size that does not fit is skipped rather than
    // attempted.
    if (bench::availableMemory() < std::uint64_t{models} * bench::kSampleBytesPerModel) {
        note = "skipped: not enough free memory for " + std::to_string(models) + " models";
        return nullptr;
    }
    Catalogue catalogue = makeSampleCatalogue({models, 1});
    const auto sixKeys = std::find_if(catalogue.remotes.begin(), catalogue.remotes.end(),
                                      [](const CatalogueRemote& r) { return r.remoteId == kSixKeyG1Remote; });
    CatalogueRemote eightKeys = *sixKeys;
    eightKeys.remoteId = kEightKeyRemote;
    // Existing keys stay as they are; only the added places get this name.
    eightKeys.keys.resize(kDeviceKeys, u"AUX");
    catalogue.remotes.push_back(eightKeys);

    auto b = std::make_unique<Builds>();
    // The models are picked while the catalogue is still in memory, since it is emptied before the
    // load.
    b->linkedModels = spreadModels(catalogue, kSampleFamilyKeyG1, kDeviceKeys);
    b->directModels = spreadModels(catalogue, kSampleFamilyKeyG2, 6);
    // The size and process id in the name keep sizes and concurrent runs from sharing a file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("quorvel_bench_builds_" + std::to_string(models) + "_" + std::to_string(::getpid()) + ".dat");
    std::string detail;
    const ErrorCode written = DatabaseWriter().write(catalogue, file.string(), detail);
    // Frees the generated catalogue so that it is not held alongside the loaded database.
    catalogue = Catalogue{};
    ExchangeBuffer scratch;
    // A failed write skips the load and its code is carried on as the result.
    const ErrorCode loaded = written ? written : b->database.load(file.string(), scratch);
    // Removed before the result is checked, so a failure leaves no file behind either.
    std::filesystem::remove(file);
    if (loaded != kSuccess) {
        note = "the catalogue could not be written or loaded: " + detail;
        return nullptr;
    }
    b->image = std::make_unique<RemoteImage>(b->database, b->texts);
    return (made[models] = std::move(b)).get();
}

// The result object is new for each call, so creating and destroying it is part of the measured
// time.
ErrorCode buildLinked(Builds& b) {
    LinkedImage linked;
    return b.image->buildLinkedImage(kEightKeyRemote, b.linkedModels, linked);
}

ErrorCode buildDirect(Builds& b) {
    std::array<std::uint32_t, kDeviceKeys> starts{};
    DirectImage direct;
    return b.image->buildDirectImage(kSixKeyG2Remote, b.directModels, starts, direct);
}

using Build = ErrorCode (*)(Builds&);

// Times one kind of build at the size chosen by the benchmark's argument; generating and loading
// the catalogue stay outside the timed loop.
void measure(benchmark::State& state, Build build) {
    std::string note;
    Builds* b = builds(kSampleSizes[state.range(0)], note);
    if (!b)
        return state.SkipWithError(note.c_str());
    // One untimed build shows that it succeeds, because the loop below does not look at the error
    // codes.
    if (build(*b) != kSuccess)
        return state.SkipWithError("the build fails");
    for (auto _ : state)
        benchmark::DoNotOptimize(build(*b));
    state.counters["lookupMiB"] = static_cast<double>(b->database.lookupBytes()) / (1 << 20);
}

void BM_EightKeyLinkedBuild(benchmark::State& state) {
    measure(state, buildLinked);
}
BENCHMARK(BM_EightKeyLinkedBuild)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_SixKeyDirectBuild(benchmark::State& state) {
    measure(state, buildDirect);
}
BENCHMARK(BM_SixKeyDirectBuild)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Both builds at the smallest and the largest size in turns: the largest's time over the smallest's.
void BM_BuildLargestOverSmallest(benchmark::State& state) {
    std::string note;
    Builds* small = builds(kSampleSizes[0], note);
    // The largest size is tried only once the smallest exists, so `note` holds the reason of the
    // first failure.
    Builds* large = small ? builds(kSampleSizes[std::size(kSampleSizes) - 1], note) : nullptr;
    if (!large)
        return state.SkipWithError(note.c_str());
    const Build kinds[] = {buildLinked, buildDirect};
    std::array<double, 2> smallTime{};
    std::array<double, 2> largeTime{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Small and large builds alternate within an iteration, so a slow drift in machine speed
        // falls on both sums alike.
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(kinds[k](*small));
            const auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(kinds[k](*large));
            const auto t2 = std::chrono::steady_clock::now();
            smallTime[k] += std::chrono::duration<double>(t1 - t0).count();
            largeTime[k] += std::chrono::duration<double>(t2 - t1).count();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Both sums cover the same number of builds, so the iteration count cancels out: 30 ms against
    // 20 ms gives 1.5. The indexes follow the order of `kinds`.
    state.counters["eightKeyLinked"] = largeTime[0] / smallTime[0];
    state.counters["sixKeyDirect"] = largeTime[1] / smallTime[1];
}
BENCHMARK(BM_BuildLargestOverSmallest)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
