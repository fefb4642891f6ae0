/*
 * Checks that a simulated remote's contents survive in a state file from one run to the next, and
 * how the directory of that file and the backend are chosen. StateTest gives each test a directory
 * of its own. Destroying the device from openDevice stands for the end of a program, and a second
 * openDevice with the same name for the next run. The last two tests pass in their own environment
 * lookup, so the real variables play no part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/tests/failing_file_output.h"
#include "simulator/backend_selection.h"
#include "simulator/simulator_errors.h"
#include "simulator/tests/simulator_fixture.h"

namespace quorvel::testing {
namespace {

class StateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::mt19937_64 random(std::random_device{}());
        directory = std::filesystem::temp_directory_path() / ("quorvel-sim-" + std::to_string(random()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // When opening leaves no backend the result is nullptr, which the tests for damaged files
    // expect together with their error code. Otherwise the device takes over the backend, and
    // simulatorOf is the way back to it.
    std::unique_ptr<ProgrammerDevice> openDevice(const std::string& name, ErrorCode expected = 0) {
        std::unique_ptr<SimulatorBackend> backend;
        EXPECT_EQ(SimulatorBackend::open(profileNamed(name), file(name), backend), expected);
        if (!backend)
            return nullptr;
        auto device = std::make_unique<ProgrammerDevice>(std::move(backend));
        EXPECT_EQ(device->port().open(build::kProgrammerProductId, build::kProgrammerProductId), 0u);
        return device;
    }
    RemoteStateFile file(const std::string& name) const {
        return RemoteStateFile(directory / (name + ".state"));
    }
    // The cast to a reference throws std::bad_cast for another kind of backend. The result is
    // valid only as long as the device lives.
    static SimulatorBackend& simulatorOf(ProgrammerDevice& device) {
        return dynamic_cast<SimulatorBackend&>(device.backend());
    }

    std::filesystem::path directory;
};

TEST_F(StateTest, TheRemoteKeepsWhatWasWrittenBetweenRuns) {
    std::array<std::uint8_t, 16> data{};
    data.fill(0x5A);
    {
        auto device = openDevice("g1");
        ASSERT_EQ(device->g1Prepare(), 0u);
        ASSERT_EQ(device->g1Write16(0x4000, data), 0u);
        ASSERT_EQ(device->g1End(), 0u);
        EXPECT_TRUE(std::filesystem::exists(file("g1").path())) << "saved when the session ended";
        ASSERT_EQ(device->g1Prepare(), 0u);
        data[0] = 0x01;
        ASSERT_EQ(device->g1Write16(0x4010, data), 0u);
    }  // the program ends without g1End: the remote still keeps the write
    auto device = openDevice("g1");
    const auto& memory = simulatorOf(*device).remote().memory();
    EXPECT_EQ(memory[0x4000], 0x5A);
    EXPECT_EQ(memory[0x4010], 0x01);
    EXPECT_FALSE(simulatorOf(*device).g1()->writesEnabled()) << "a new run starts without the prepare";
}

TEST_F(StateTest, FailingWriteKeepsThePreviousStateFile) {
    auto remote = makeFactoryRemote(profileNamed("g2"));
    ASSERT_EQ(file("g2").save(*remote), kSuccess);
    // The list of names is compared after each failed save, so a temporary file left behind would
    // be noticed.
    const std::vector<std::string> names = directoryNames(directory);
    std::ifstream in(file("g2").path(), std::ios::binary);
    const std::vector<char> before{std::istreambuf_iterator<char>(in), {}};
    // The memory now differs from the saved file, so a failed save that had replaced the contents
    // would show in the byte comparison.
    remote->memory().fill(0x33);
    const int failures = failEachWriteCall([&](const FailingFileOutput& output) {
        const RemoteStateFile failing(file("g2").path(), output);
        const ErrorCode result = failing.save(*remote);
        // The planned failure was not reached, so this save went through and replaced the file.
        // The factory state is saved again to bring back the contents that before holds.
        if (!output.met()) {
            EXPECT_EQ(result, kSuccess);
            ASSERT_EQ(file("g2").save(*makeFactoryRemote(profileNamed("g2"))), kSuccess);
            return;
        }
        EXPECT_EQ(result, kSimStateWriteFailed);
        std::ifstream after(file("g2").path(), std::ios::binary);
        EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(after), {}), before);
        EXPECT_EQ(directoryNames(directory), names);
    });
    // Without a lower bound the test would also pass if no write call had ever been made to fail.
    EXPECT_GE(failures, 6);
}

TEST_F(StateTest, G2EmptyRegionBitsAreKept) {
    {
        auto device = openDevice("g2");
        // The value is 0x7D, the same form programG2 sends for slot 0 with the empty mask 0x3C.
        // After reopening, the low six status bits must still show that mask, with regions 2 to 5
        // empty.
        ASSERT_EQ(device->g2Select(0x40 | 0x01 | 0x3C, false), 0u);
        ASSERT_EQ(device->g2Select(0x01, true), 0u);
        ASSERT_EQ(device->g2EndLink(), 0u);
    }
    auto device = openDevice("g2");
    std::uint16_t status = 0;
    ASSERT_EQ(device->g2ReadStatus(status), 0u);
    EXPECT_EQ(status & 0x3F, 0x3C);
}

TEST_F(StateTest, ADamagedStateFileIsReportedAndLeftAlone) {
    {
        auto device = openDevice("g1");
        std::array<std::uint8_t, 16> data{};
        ASSERT_EQ(device->g1Prepare(), 0u);
        ASSERT_EQ(device->g1Write16(0x2000, data), 0u);
    }
    const auto path = file("g1").path();
    std::vector<char> bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::vector<std::pair<const char*, std::vector<char>>> damages{
        {"flipped memory byte",
         [&] {
             // Only one bit changes and the size stays the same, so a check of the length alone
             // would not find this damage.
             auto b = bytes;
             b[100] ^= 1;
             return b;
         }()},
        {"truncated", std::vector<char>(bytes.begin(), bytes.end() - 1)},
        {"empty", {}},
    };
    for (const auto& [what, damaged] : damages) {
        // Each damage is made from the intact bytes and replaces the whole file. The temporary
        // stream closes at the end of the statement, before openDevice reads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        EXPECT_EQ(openDevice("g1", kSimStateCorrupt), nullptr) << what;
        EXPECT_EQ(std::filesystem::file_size(path), damaged.size()) << what;
    }
    // The state of another family is not taken either.
    std::filesystem::copy_file(path, file("g2").path());
    EXPECT_EQ(openDevice("g2", kSimStateCorrupt), nullptr);
    ASSERT_EQ(file("g1").remove(), 0u);
    EXPECT_NE(openDevice("g1"), nullptr) << "after a reset the factory contents are back";
    // One that cannot be read at all is reported the same way.
    std::filesystem::remove(path);
    // Creating the inner directory makes the state path itself a directory. As it is not empty, a
    // plain remove could not clear it away.
    std::filesystem::create_directories(path / "in-the-way");
    EXPECT_EQ(openDevice("g1", kSimStateCorrupt), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(path / "in-the-way"));
}

TEST(StateDirectoryTest, FollowsXdgStateHomeThenHome) {
    const auto lookup = [](std::map<std::string, const char*> values) {
        // The map is captured by value because the returned lambda outlives the call to lookup.
        return [values](const char* name) -> const char* {
            const auto it = values.find(name);
            return it == values.end() ? nullptr : it->second;
        };
    };
    EXPECT_EQ(simulatorStateDirectory(lookup({{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}})),
              "/s/quorvel/simulator");
    // A relative XDG_STATE_HOME is passed over as if it were not set, so HOME decides.
    EXPECT_EQ(simulatorStateDirectory(lookup({{"XDG_STATE_HOME", "relative"}, {"HOME", "/h"}})),
              "/h/.local/state/quorvel/simulator");
    EXPECT_EQ(simulatorStateDirectory(lookup({})), "");
}

TEST(BackendSelectionTest, TheSimulatorVariableChoosesTheBackend) {
    const auto directory = std::filesystem::temp_directory_path() / "quorvel-sim-selection";
    const std::string state = directory.string();
    std::string simulator;
    // simulator is captured by reference, so each assignment below changes what the next selection
    // sees. An empty string is reported as nullptr, like a variable that is not set.
    const auto environment = [&](const char* name) -> const char* {
        if (std::string_view(name) == kSimulatorVariable)
            return simulator.empty() ? nullptr : simulator.c_str();
        if (std::string_view(name) == "XDG_STATE_HOME")
            return state.c_str();
        return nullptr;
    };
    simulator = "g2-special";
    BackendSelection chosen = selectProgrammerBackend(environment);
    EXPECT_EQ(chosen.error, 0u);
    ASSERT_NE(dynamic_cast<SimulatorBackend*>(chosen.backend.get()), nullptr);
    EXPECT_EQ(chosen.backend->enumerate().size(), 1u);

    simulator = "no-such-remote";
    chosen = selectProgrammerBackend(environment);
    EXPECT_EQ(chosen.error, kSimProfileUnknown);
    EXPECT_NE(chosen.detail.find("no-such-remote"), std::string::npos);
    EXPECT_TRUE(chosen.backend->enumerate().empty()) << "no programmer rather than the real one";

    simulator.clear();
    chosen = selectProgrammerBackend(environment);
    EXPECT_EQ(chosen.error, 0u);
    EXPECT_EQ(dynamic_cast<SimulatorBackend*>(chosen.backend.get()), nullptr);
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace quorvel::testing
