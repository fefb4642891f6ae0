// What a batch costs per remote beyond the run itself, over the simulator on a virtual clock: the same setup
// programmed into remotes one by one as `qvl program --setup` does (identification, check, programming run,
// log and Prog), and as a batch of remotes put in front in turn, which adds the line, the summary and the
// watch for each remote to be taken away. Target: under 5 %.
//
// Counters, per remote: singleMs and batchMs, processor time (the wall time here is mostly the disk's, which
// saves the log and the settings after each remote, alike in both; run with TMPDIR=/dev/shm to leave it out);
// overhead, (batch - single) / single in percent of processor time; ofRun, the batch's extra processor time
// in percent of the run's own time, the time the run is paced by (pacedSingleS); pacedBatchS, the virtual
// time per remote of the batch, which also holds the probes that find the programmer empty while the
// remotes are changed.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "context/app_context.h"
#include "core/tests/temp_directory.h"
#include "programmer/run/run_clock.h"
#include "setup/remote_station.h"
#include "setup/setup_batch.h"
#include "simulator/sample_catalogue.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_profile.h"

namespace quorvel {
namespace {

// The processor time of this thread, in milliseconds.
double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

constexpr std::uint32_t kRemotes = 50;
constexpr std::uint32_t kQx3 = 0x33440103;
constexpr SetupCodes kModels{10000,          kSetupEmptyKey, 10001,          kSetupEmptyKey,
                             kSetupEmptyKey, kSetupEmptyKey, kSetupEmptyKey, kSetupEmptyKey};

// The program over a simulated programmer, its files in a scratch directory.
class Bench {
  public:
    Bench(const std::filesystem::path& database, const SimulatorProfile& profile) {
        auto backend = std::make_unique<SimulatorBackend>(profile);
        simulator = backend.get();
        AppEnvironment environment;
        environment.programDirectory = directory / "program";
        environment.userDataDirectory = directory / "data";
        environment.settingsFile = directory / "settings.json";
        std::filesystem::create_directories(directory / "program" / "Data");
        std::filesystem::copy_file(database, directory / "program" / "Data" / "db.dat");
        app = std::make_unique<AppContext>(environment, std::move(backend));
        app->computeLocations();
        app->loadSettings();
        app->loadDatabase();
        station = std::make_unique<RemoteStation>(*app, clock, texts);
        setup = makeSetup(app->database, kQx3, kModels);
    }

    testing::TempDirectory directory;
    VirtualClock clock;
    TextTable texts;
    SimulatorBackend* simulator = nullptr;
    std::unique_ptr<AppContext> app;
    std::unique_ptr<RemoteStation> station;
    RemoteSetup setup;
};

void BM_BatchOverheadPerRemote(benchmark::State& state) {
    testing::TempDirectory sample;
    const auto database = sample / "db.dat";
    std::string detail;
    if (writeSampleCatalogue({.models = 400, .seed = 1}, database.string(), detail) != kSuccess) {
        state.SkipWithError(detail.c_str());
        return;
    }
    SimulatorProfile g2;
    builtInProfile("g2", g2);

    // The frames one remote takes, so that each remote of the batch is taken away as its run ends (give or
    // take the probes that meet it as it arrives).
    std::uint64_t frames = 0;
    {
        Bench once(database, g2);
        BatchRun run;
        SetupBatch(*once.station, once.setup, false).programOne(run, false);
        frames = once.simulator->programmer().remoteFrames();
    }
    SimulatorProfile turns = g2;
    const std::uint64_t gap = 2 * RemoteStation::kAwayProbes;
    const std::uint64_t margin = 16;
    const std::uint64_t turn = frames + margin + gap;
    for (std::uint64_t i = 0; i < kRemotes; ++i)
        turns.sequence.push_back({i * turn, i * turn + frames + margin, 0, 0, g2.factoryCodes});
    turns.sequence.back().until = UINT64_MAX;

    double single = 0;
    double batched = 0;
    double pacedSingle = 0;
    double pacedBatch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench one(database, g2);
        Bench many(database, turns);
        state.ResumeTiming();

        const double singleStart = cpuMs();
        SetupBatch singleRuns(*one.station, one.setup, false);
        for (std::uint32_t i = 0; i < kRemotes; ++i) {
            BatchRun run;
            singleRuns.programOne(run, false);
            benchmark::DoNotOptimize(run.result);
        }
        const double batchStart = cpuMs();
        const BatchSummary summary =
            SetupBatch(*many.station, many.setup, false).run(kRemotes, [](const BatchRun& run) {
                benchmark::DoNotOptimize(run.result);
            });
        const double end = cpuMs();
        if (summary.programmed != kRemotes) {
            state.SkipWithError("the batch did not program every remote");
            return;
        }
        single += batchStart - singleStart;
        batched += end - batchStart;
        pacedSingle += std::chrono::duration<double>(one.clock.now()).count();
        pacedBatch += std::chrono::duration<double>(many.clock.now()).count();
    }
    const double perRemote = static_cast<double>(state.iterations()) * kRemotes;
    state.counters["singleMs"] = single / perRemote;
    state.counters["batchMs"] = batched / perRemote;
    state.counters["overhead"] = (batched - single) / single * 100.0;
    state.counters["ofRun"] = (batched - single) / (pacedSingle * 1000.0) * 100.0;
    state.counters["pacedSingleS"] = pacedSingle / perRemote;
    state.counters["pacedBatchS"] = pacedBatch / perRemote;
}
BENCHMARK(BM_BatchOverheadPerRemote)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
