// Whole programming runs over the simulated programmer in real time, without link delay: the run should
// take little more than the step delays and waits it is paced by.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/text_table.h"
#include "database/code_database.h"
#include "linker/remote_image.h"
#include "programmer/programmer_device.h"
#include "programmer/run/loop_run_host.h"
#include "programmer/run/remote_image_adapter.h"
#include "programmer/run/run_engine.h"
#include "simulator/sample_catalogue.h"
#include "simulator/sample_remotes.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_profile.h"

namespace quorvel {
namespace {

// Runs RunEngine in programming mode against a SimulatorBackend and compares the elapsed time with
// the paced time its host reports. One sample catalogue is written, loaded and kept for all runs,
// and supplies a model for each device key. Every iteration builds a new device, image, host and
// engine, starts the engine and lets LoopRunHost drive it. The outcome comes back through NoOwner,
// whose result is checked before the times are added up.
constexpr SampleCatalogueOptions kCatalogue{.models = 2000, .seed = 1};

class NoOwner : public RunOwner {
  public:
    void onRemoteIdentified(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            const RunDeviceCodes&) override {}
    void onRunFinished(ErrorCode e, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        result = e;
    }
    // Starts as a nonzero value, so a run that never reports its end counts as failed.
    ErrorCode result = 0xFFFFFFFF;
};

struct SampleDatabase {
    SampleDatabase() {
        // The process ID keeps two benchmark processes from sharing one file.
        path = std::filesystem::temp_directory_path() /
               ("quorvel-run-bench-" + std::to_string(::getpid()) + ".dat");
        std::string detail;
        writeSampleCatalogue(kCatalogue, path.string(), detail);
        database.load(path.string());
        // Made again from the same options as the file, because fullModels searches the plain
        // model and code records.
        catalogue = makeSampleCatalogue(kCatalogue);
    }
    ~SampleDatabase() { std::filesystem::remove(path); }

    // Every device key of the remote gets a model whose code the family takes.
    RunDeviceCodes fullModels(const SampleRemoteModel& remote) const {
        RunDeviceCodes codes;
        // Keys that get no model keep this value, as do the entries past the remote's keyCount.
        codes.fill(0xFFFFFFFF);
        const std::uint32_t family =
            remote.family == RemoteFamily::g1 ? kSampleFamilyKeyG1 : kSampleFamilyKeyG2;
        std::size_t key = 0;
        for (const auto& model : catalogue.models) {
            // The key test comes first, so codes are no longer searched once every key is filled.
            // Keys are filled from 0 upward in catalogue order, and a model is used at most once.
            if (key < remote.keyCount &&
                std::any_of(catalogue.codes.begin(), catalogue.codes.end(),
                            [&](const auto& c) { return c.code == model.code && c.family == family; })) {
                codes[key++] = model.id;
            }
        }
        return codes;
    }

    std::filesystem::path path;
    CodeDatabase database;
    Catalogue catalogue;
};

const SampleDatabase& sampleDatabase() {
    static const SampleDatabase sample;
    return sample;
}

void programmingRun(benchmark::State& state, const char* profileName) {
    const SampleDatabase& sample = sampleDatabase();
    SimulatorProfile profile;
    builtInProfile(profileName, profile);
    const SampleRemoteModel& remote = *findSampleRemote(profileName);
    const RunDeviceCodes models = sample.fullModels(remote);
    TextTable texts;
    double runMs = 0;
    double pacedMs = 0;
    for (auto _ : state) {
        // A new backend for each iteration keeps one run from starting with the state the previous
        // one left.
        ProgrammerDevice device(std::make_unique<SimulatorBackend>(profile));
        RemoteImage image(sample.database, texts);
        RemoteImageAdapter builder(image, sample.database);
        std::uint32_t lastSerial = 0;
        NoOwner owner;
        SteadyRunClock clock;
        LoopRunHost host(clock);
        RunEngine engine(host, RunContext{device, builder, models, lastSerial, nullptr,
                                          std::filesystem::temp_directory_path() / "quorvel-run-bench.bin"});
        // Started after the objects are built, so run_ms leaves out their construction, which the
        // benchmark's own time includes.
        const auto started = std::chrono::steady_clock::now();
        engine.start(RunMode::programming, false, &owner);
        host.run(engine);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (owner.result != 0) {
            state.SkipWithError("the programming run failed");
            break;
        }
        runMs += std::chrono::duration<double, std::milli>(elapsed).count();
        pacedMs += static_cast<double>(host.pacedTime().count());
        // Overwritten by each iteration, so the last run's count is the one shown.
        state.counters["steps"] = static_cast<double>(host.steps());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["run_ms"] = runMs / runs;
    state.counters["paced_ms"] = pacedMs / runs;
    // Divides the sums over all runs: 2100 ms elapsed against 2000 ms paced gives 1.05.
    state.counters["ratio"] = runMs / pacedMs;
}

BENCHMARK_CAPTURE(programmingRun, g2_full_image, "g2-six")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(programmingRun, g1, "g1-six")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
