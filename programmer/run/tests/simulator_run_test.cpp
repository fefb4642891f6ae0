/*
 * Runs the engine end to end over a simulated programmer and compares the simulated remote's
 * memory, or the codes read back from it, with what was asked for. A test calls place to wire a
 * backend, device and engine for one profile; a programming test then fills deviceCodes with
 * chooseModels before it starts a run. The engine reports to owner, whose finished and identified
 * lists the assertions read. The catalogue, its file and the database are built once for the
 * suite, while image, host and clock belong to one test and carry over when it calls place again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/text_table.h"
#include "database/code_database.h"
#include "linker/remote_image.h"
#include "programmer/programmer_device.h"
#include "programmer/run/loop_run_host.h"
#include "programmer/run/remote_image_adapter.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/tests/run_fixture.h"
#include "simulator/sample_catalogue.h"
#include "simulator/sample_remotes.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_profile.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Whole runs over the simulated programmer, with images built from the sample catalogue.
class SimulatorRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The same count and seed go into this catalogue and into the file written below:
        // chooseModels picks its ids from the one, and the images are built from the database
        // loaded from the other. Change both together.
        catalogue = new Catalogue(makeSampleCatalogue({.models = 1500, .seed = 7}));
        // The process id in the name keeps test programs running side by side from overwriting or
        // removing each other's file.
        path = new std::string((std::filesystem::temp_directory_path() /
                                ("quorvel-run-sample-" + std::to_string(::getpid()) + ".dat"))
                                   .string());
        std::string detail;
        ASSERT_EQ(writeSampleCatalogue({.models = 1500, .seed = 7}, *path, detail), 0u) << detail;
        database = new CodeDatabase;
        ASSERT_EQ(database->load(*path), 0u);
    }
    static void TearDownTestSuite() {
        // The file is removed first, while the string that names it still exists.
        std::filesystem::remove(*path);
        delete database;
        delete path;
        delete catalogue;
    }

    // Must come before chooseModels and run, which use the model and the engine set here. A second
    // call in the same test starts with a new simulated remote but leaves deviceCodes and
    // lastSerial as they were. With a null factoryCodes the remote keeps the codes of the built-in
    // profile.
    void place(const std::string& profileName, const SimulatorFaults& faults = {},
               const RemoteCodes* factoryCodes = nullptr) {
        SimulatorProfile profile;
        ASSERT_TRUE(builtInProfile(profileName, profile));
        profile.faults = faults;
        if (factoryCodes != nullptr) {
            profile.factoryCodes = *factoryCodes;
        }
        auto backend = std::make_unique<SimulatorBackend>(profile);
        // Taken before the move hands the backend to the device. It is a borrowed pointer, good
        // until the next place replaces the device.
        simulator = backend.get();
        device = std::make_unique<ProgrammerDevice>(std::move(backend));
        engine = std::make_unique<RunEngine>(
            host, RunContext{*device, builder, deviceCodes, lastSerial, nullptr, dumpPath()});
        model = findSampleRemote(profileName);
        ASSERT_NE(model, nullptr);
    }

    static std::filesystem::path dumpPath() {
        return std::filesystem::temp_directory_path() /
               ("quorvel-run-" + std::to_string(::getpid()) + ".bin");
    }

    // The first `count` models whose codes the family can take, on keys 1 to count.
    void chooseModels(std::size_t count) {
        // Each key starts at 0xFFFFFFFF, and the keys from count on keep it: with a count of 2,
        // only entries 0 and 1 get a model id. The same holds for keys left over when the
        // catalogue has too few fitting models.
        deviceCodes.fill(0xFFFFFFFF);
        const std::uint32_t family =
            model->family == RemoteFamily::g1 ? kSampleFamilyKeyG1 : kSampleFamilyKeyG2;
        std::size_t key = 0;
        for (const auto& m : catalogue->models) {
            const bool supported =
                std::any_of(catalogue->codes.begin(), catalogue->codes.end(),
                            [&](const auto& c) { return c.code == m.code && c.family == family; });
            // The bound on key is what stops the filling, as the loop still walks the rest of the
            // catalogue. The count must not exceed the size of deviceCodes.
            if (supported && key < count) {
                deviceCodes[key++] = m.id;
            }
        }
    }

    // Old reports are cleared first, so a test can ask for exactly one report per run. The fixture
    // does not reset the clock, so the limit of two hours covers all runs of a test together, and
    // a run stopped by it fails the assertion.
    void run(RunMode mode, bool forceFull = false) {
        owner.identified.clear();
        owner.finished.clear();
        engine->start(mode, forceFull, &owner);
        ASSERT_EQ(host.run(*engine, [&] { return clock.now() > 2h; }), LoopRunHost::LoopEnd::ended);
    }

    // A programming run, and the states it passed through (each visit once).
    std::vector<int> programVisiting(bool forceFull = false) {
        owner.finished.clear();
        std::vector<int> visited;
        engine->start(RunMode::programming, forceFull, &owner);
        // The stop condition doubles as the observer: it notes the state at each call and stops
        // the loop only at the time limit.
        host.run(*engine, [&] {
            const int state = engine->runState().state;
            // Repeated sightings of one state collapse, but a return to it counts again: 20, 20,
            // 37, 20 is kept as 20, 37, 20.
            if (visited.empty() || visited.back() != state) {
                visited.push_back(state);
            }
            return clock.now() > 2h;
        });
        return visited;
    }

    // Compares the half-open range, so from 0x100 to 0x104 covers four bytes. The image bytes
    // already begin at from, while the remote's memory is indexed by full address. An end below
    // from would wrap the unsigned difference.
    bool remoteHolds(std::uint32_t from, std::uint32_t toExclusive) const {
        const auto bytes = image.bytesAt(from);
        const auto& memory = simulator->remote().memory();
        return std::equal(bytes.begin(), bytes.begin() + (toExclusive - from), memory.begin() + from);
    }

    // Static because SetUpTestSuite fills them before the first fixture object exists; the member
    // initialisers below already dereference database.
    static Catalogue* catalogue;
    static std::string* path;
    static CodeDatabase* database;

    TextTable texts;
    // The order of these members matters: image is built from texts, and builder from image, so
    // each has to follow what it uses.
    RemoteImage image{*database, texts};
    RemoteImageAdapter builder{image, *database};
    RunDeviceCodes deviceCodes{};
    std::uint32_t lastSerial = 0;
    RecordingOwner owner;
    VirtualClock clock;
    LoopRunHost host{clock};
    SimulatorBackend* simulator = nullptr;
    // Declared before engine, so that the engine, which was given a reference to this device, is
    // destroyed first.
    std::unique_ptr<ProgrammerDevice> device;
    std::unique_ptr<RunEngine> engine;
    const SampleRemoteModel* model = nullptr;
};

Catalogue* SimulatorRunTest::catalogue = nullptr;
std::string* SimulatorRunTest::path = nullptr;
CodeDatabase* SimulatorRunTest::database = nullptr;

TEST_F(SimulatorRunTest, ProgrammedRemotesHoldTheirImagesAndIdentifyAsWritten) {
    for (const std::string profile : {"g1", "g1-six", "g2", "g2-six", "g2-special"}) {
        SCOPED_TRACE(profile);
        place(profile);
        chooseModels(2);
        run(RunMode::programming);
        ASSERT_EQ(owner.finished.size(), 1u);
        ASSERT_EQ(owner.finished[0].e, 0u) << std::hex << owner.finished[0].e;
        EXPECT_EQ(owner.finished[0].remoteId, model->remoteId);
        const RunState& state = engine->runState();
        // A G1 run has one range whose end is the last address itself, hence the 1 added: a range
        // ending at 0x1FF is compared up to 0x200. The G2 ranges are kept per key, with ends that
        // are already exclusive.
        if (model->family == RemoteFamily::g1) {
            EXPECT_TRUE(remoteHolds(state.starts[0], state.ends[0] + 1));
        } else {
            for (std::size_t r = 0; r < kRunDeviceKeys; ++r) {
                // A key with an end of 0 has no range to compare.
                if (state.ends[r] != 0) {
                    EXPECT_TRUE(remoteHolds(state.starts[r], state.ends[r])) << r;
                }
            }
        }

        // Reads the remote back through the engine, a check that does not depend on the addresses
        // compared above. Those addresses belong to the programming run, so they are used before
        // this one starts.
        run(RunMode::identification);
        ASSERT_EQ(owner.identified.size(), 1u);
        const RunDeviceCodes& codes = owner.identified[0].codes;
        EXPECT_EQ(codes[0], deviceCodes[0]);
        EXPECT_EQ(codes[1], deviceCodes[1]);
        EXPECT_EQ(owner.identified[0].remoteId, model->remoteId);
        if (model->family == RemoteFamily::g1) {
            EXPECT_EQ(owner.identified[0].id0, model->version0);
            EXPECT_EQ(owner.identified[0].id1, model->version1);
        }
    }
}

// The swap makes a second run that wrote nothing visible: after models A and B on the first two
// keys, the identification has to read B and A.
TEST_F(SimulatorRunTest, UpToDateG1RemoteTakesNewModels) {
    place("g1");
    chooseModels(2);
    run(RunMode::programming);
    ASSERT_EQ(owner.finished.size(), 1u);
    ASSERT_EQ(owner.finished[0].e, 0u);
    // Its blocks now carry the model's versions, so the second run goes straight to the user region.
    std::swap(deviceCodes[0], deviceCodes[1]);
    run(RunMode::programming);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].e, 0u) << std::hex << owner.finished[0].e;
    run(RunMode::identification);
    ASSERT_EQ(owner.identified.size(), 1u);
    EXPECT_EQ(owner.identified[0].codes[0], deviceCodes[0]);
    EXPECT_EQ(owner.identified[0].codes[1], deviceCodes[1]);
}

// Every way through the G1 flow, from what the remote holds, each run on the same remote.
TEST_F(SimulatorRunTest, G1RemoteTakesEverySequenceOfTheFlow) {
    place("g1");
    chooseModels(2);
    // A reference to the simulated remote's own memory, so what a case changes here is what the
    // next run finds.
    auto& memory = simulator->remote().memory();
    // Stores the low byte first: 0x1234 becomes 0x34 at the address and 0x12 after it.
    const auto putWord = [&](std::uint32_t address, std::uint16_t word) {
        memory[address] = static_cast<std::uint8_t>(word);
        memory[address + 1] = static_cast<std::uint8_t>(word >> 8);
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        bool forceFull;
        std::vector<int> states;
    };
    // The order of the cases is part of the test, as each starts from the remote the one before it
    // left; only the first sees factory contents. States 33 to 36 appear where the base block is
    // rewritten, 30 and 31 where the common block is, and 37 where the base block carries the
    // current version. The damage is done by an exclusive or, which changes the byte whatever it
    // held, and lies 0x100 into the block, clear of the version word at its start.
    const std::vector<Case> cases{
        {"factory remote: both blocks rewritten",
         [] {},
         false,
         {0, 1, 20, 33, 34, 35, 36, 20, 30, 31, 20, 32, 21, 22, 23}},
        {"both blocks current: no prepare at all", [] {}, false, {0, 1, 20, 37, 20, 32, 21, 22, 23}},
        {"forced", [] {}, true, {0, 1, 20, 37, 20, 30, 31, 20, 32, 21, 22, 23}},
        {"base block outdated: user writes after the end that restarts the remote",
         [&] { putWord(model->g1.baseStart, 1); },
         false,
         {0, 1, 20, 33, 34, 35, 36, 20, 32, 21, 22, 23}},
        {"common block damaged",
         [&] { memory[model->g1.commonStart + 0x100] ^= 0x5A; },
         false,
         {0, 1, 20, 37, 20, 32, 30, 31, 20, 32, 21, 22, 23}},
        // A base block rewrite cut short leaves the new version in front of the old rest.
        {"base block damaged behind a current version",
         [&] { memory[model->g1.baseStart + 0x100] ^= 0x5A; },
         false,
         {0, 1, 20, 37, 33, 34, 35, 36, 20, 32, 21, 22, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        EXPECT_EQ(programVisiting(c.forceFull), c.states);
        ASSERT_EQ(owner.finished.size(), 1u);
        EXPECT_EQ(owner.finished[0].e, 0u) << std::hex << owner.finished[0].e;
        const RunState& state = engine->runState();
        EXPECT_TRUE(remoteHolds(state.starts[0], state.ends[0] + 1));
        // Both versions have to be current again after each case, because the next case counts on
        // that before it does its own damage.
        EXPECT_EQ(simulator->g1()->baseVersion(), model->version0);
        EXPECT_EQ(simulator->g1()->commonVersion(), model->version1);
    }
}

// Replies that come after their read has given up: an identification either fails or delivers exactly what
// the remote holds, never the answer to an earlier request as the answer to a later one.
TEST_F(SimulatorRunTest, LateRepliesNeverShiftLaterReplies) {
    // Each key has its own code, so a reply shifted by one request shows: the second key would
    // read 0x00010001 instead of 0x00020002.
    const RemoteCodes codes{0x00010001, 0x00020002, 0x00030003, 0x00040004,
                            0x00050005, 0x00060006, 0x00070007, 0x00080008};
    int identified = 0;
    for (const std::string profile : {"g1", "g2"}) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(profile + " seed " + std::to_string(seed));
            place(profile, {.lateRate = 0.05, .seed = seed}, &codes);
            run(RunMode::identification);
            // A failed identification is allowed, but run has already checked that it came to an
            // end.
            if (owner.identified.empty()) {
                continue;
            }
            ++identified;
            // A G2 model may have fewer keys than the code array, so only the keys it has are
            // compared.
            const std::size_t keys = model->family == RemoteFamily::g1 ? kRunDeviceKeys : model->keyCount;
            const RunDeviceCodes& got = owner.identified[0].codes;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + keys, codes.begin()));
            EXPECT_EQ(owner.identified[0].remoteId, model->remoteId);
        }
    }
    // Two profiles with six seeds make 12 runs, of which at least 7 must deliver codes; otherwise
    // the test could pass by failing each time.
    EXPECT_GT(identified, 6);
}

// With reports dropped and corrupted, a run may end in an error, but an error code of 0 has to
// mean that the remote holds the image.
TEST_F(SimulatorRunTest, FaultyLinkEndsWithTheImageOrAnError) {
    for (const std::string profile : {"g1", "g2"}) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(profile + " seed " + std::to_string(seed));
            SimulatorFaults faults;
            faults.dropRate = 0.02;
            faults.corruptRate = 0.02;
            faults.seed = seed;
            place(profile, faults);
            chooseModels(3);
            run(RunMode::programming);
            // The owner hears of the end exactly once, for a failed run as well.
            ASSERT_EQ(owner.finished.size(), 1u);
            if (owner.finished[0].e != 0) {
                continue;
            }
            const RunState& state = engine->runState();
            if (model->family == RemoteFamily::g1) {
                EXPECT_TRUE(remoteHolds(state.starts[0], state.ends[0] + 1));
            } else {
                for (std::size_t r = 0; r < kRunDeviceKeys; ++r) {
                    if (state.ends[r] != 0) {
                        EXPECT_TRUE(remoteHolds(state.starts[r], state.ends[r])) << r;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
