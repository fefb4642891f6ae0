// The sample catalogue at demo and benchmark sizes, and the cost of one exchange with the simulated remote
// (the figure that bounds how fast a whole run over the simulator can go).
#include <benchmark/benchmark.h>

#include <array>

#include "build_settings.h"
#include "database/database_writer.h"
#include "programmer/programmer_device.h"
#include "simulator/sample_catalogue.h"
#include "simulator/simulator_backend.h"

using namespace quorvel;

// The argument is the number of models. The second field, the seed, stays 1, so each iteration
// makes the same catalogue and runs can be compared with one another.
static void BM_SampleCatalogueMake(benchmark::State& state) {
    for (auto _ : state) {
        Catalogue catalogue = makeSampleCatalogue({static_cast<std::uint32_t>(state.range(0)), 1});
        benchmark::DoNotOptimize(catalogue.models.data());
    }
}
BENCHMARK(BM_SampleCatalogueMake)->Arg(20000)->Arg(300000)->Unit(benchmark::kMillisecond);

static void BM_SampleDatabaseBuild(benchmark::State& state) {
    // Made once before the loop, so the timings hold the build alone. The output vector is new in
    // each iteration, so the cost of growing it is counted too.
    const Catalogue catalogue = makeSampleCatalogue({static_cast<std::uint32_t>(state.range(0)), 1});
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> file;
        std::string detail;
        DatabaseWriter().build(catalogue, file, detail);
        bytes = file.size();
    }
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SampleDatabaseBuild)->Arg(20000)->Arg(300000)->Unit(benchmark::kMillisecond);

// The device owns the backend, and its port is already open when the caller gets it. Callers still
// have to put the programmer into its mode before they write.
static std::unique_ptr<ProgrammerDevice> openSimulator(const char* name) {
    SimulatorProfile profile;
    builtInProfile(name, profile);
    auto device = std::make_unique<ProgrammerDevice>(std::make_unique<SimulatorBackend>(profile));
    device->port().open(build::kProgrammerProductId, build::kProgrammerProductId);
    return device;
}

static void BM_SimulatedG1Write16(benchmark::State& state) {
    auto device = openSimulator("g1");
    // Done before the loop, so its cost stays out of the time per write.
    device->g1Prepare();
    std::array<std::uint8_t, 16> data{};
    std::uint16_t address = 0x1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->g1Write16(address, data));
        // Keeps the address a multiple of 16 between 0x1000 and 0x6FF0. From 0x1000 it goes to
        // 0x2010, 0x3020 and on to 0x6050, then wraps to 0x1060.
        address = static_cast<std::uint16_t>(0x1000 + (address + 16) % 0x6000);
    }
}
BENCHMARK(BM_SimulatedG1Write16);

static void BM_SimulatedG2Block(benchmark::State& state) {
    auto device = openSimulator("g2");
    device->g2Select(0x40 | 0x01 | 0x3E, false);
    std::array<std::uint8_t, 64> data{};
    for (auto _ : state)
        benchmark::DoNotOptimize(device->g2WriteBlock(0, 0x2000, 64, data));
}
BENCHMARK(BM_SimulatedG2Block);

BENCHMARK_MAIN();
