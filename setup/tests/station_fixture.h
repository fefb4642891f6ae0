/*
 * Builds the application around a simulated programmer so that station tests need no hardware and
 * no real waiting. The suite generates one catalogue, and place() copies it into the test's own
 * directory, starts the application there and creates the station. A test calls place() with a
 * profile before it touches simulator, app or station, which are null until then.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "context/app_context.h"
#include "core/tests/temp_directory.h"
#include "database/byte_order.h"
#include "programmer/run/run_clock.h"
#include "setup/remote_station.h"
#include "simulator/sample_catalogue.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_profile.h"

namespace quorvel::testing {

// The program over a simulated programmer with the sample catalogue, every file in a scratch directory, and
// a station whose runs pass on a virtual clock.
class StationTest : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kQx3 = 0x33440103;  // profile g2: three device keys
    static constexpr std::uint32_t kQx6 = 0x33440216;  // profile g2-six
    // Models sit on keys 1 and 3 only, within the three keys of kQx3, with an empty key between
    // them.
    static constexpr SetupCodes kModels{10000,          kSetupEmptyKey, 10001,          kSetupEmptyKey,
                                        kSetupEmptyKey, kSetupEmptyKey, kSetupEmptyKey, kSetupEmptyKey};

    static void SetUpTestSuite() {
        sampleDirectory() = std::make_unique<TempDirectory>();
        std::string detail;
        ASSERT_EQ(writeSampleCatalogue({.models = 400, .seed = 1}, sampleDatabase().string(), detail), 0u)
            << detail;
    }
    static void TearDownTestSuite() { sampleDirectory().reset(); }

    static std::unique_ptr<TempDirectory>& sampleDirectory() {
        // A local static in an inline function is one object however many test files include this
        // header, with no definition needed elsewhere.
        static std::unique_ptr<TempDirectory> directory;
        return directory;
    }
    static std::filesystem::path sampleDatabase() { return *sampleDirectory() / "db.dat"; }

    static SimulatorProfile profile(const char* name) {
        SimulatorProfile result;
        EXPECT_TRUE(builtInProfile(name, result));
        return result;
    }

    void place(const SimulatorProfile& simulated) {
        auto backend = std::make_unique<SimulatorBackend>(simulated);
        // The application takes ownership of the backend below; this plain pointer is kept so that
        // tests can look into the simulated remote, and it must not be deleted.
        simulator = backend.get();
        AppEnvironment environment;
        environment.programDirectory = directory / "program";
        environment.userDataDirectory = directory / "data";
        environment.settingsFile = directory / "settings.json";
        std::filesystem::create_directories(directory / "program" / "Data");
        std::filesystem::copy_file(sampleDatabase(), directory / "program" / "Data" / "db.dat",
                                   std::filesystem::copy_options::overwrite_existing);
        app = std::make_unique<AppContext>(environment, std::move(backend));
        app->computeLocations();
        app->loadSettings();
        ASSERT_EQ(app->loadDatabase(), kSuccess);
        station = std::make_unique<RemoteStation>(*app, clock, texts);
    }

    // The records of log.dat by tag.
    std::map<std::uint32_t, int> logRecords() const {
        const std::string bytes = readFile(app->locations.logPath);
        std::map<std::uint32_t, int> counts;
        for (std::size_t at = 0; at + 4 <= bytes.size();) {
            const std::uint32_t tag = readLe32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
            ++counts[tag];
            // The low 16 bits of a tag are the length of the data behind it: a tag ending in
            // 0x0008 moves on by 4 + 8 = 12 bytes. Fewer than four bytes left over end the walk.
            at += 4 + (tag & 0xFFFF);
        }
        return counts;
    }

    // Members are destroyed from the last to the first, so the station goes before the
    // application, clock and texts it was built over.
    TempDirectory directory;
    VirtualClock clock;
    TextTable texts;
    SimulatorBackend* simulator = nullptr;
    std::unique_ptr<AppContext> app;
    std::unique_ptr<RemoteStation> station;
};

}  // namespace quorvel::testing
