#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "programmer/programmer_device.h"
#include "programmer/run/loop_run_host.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/tests/fake_image.h"
#include "programmer/run/tests/fake_remote.h"
#include "programmer/scripted_backend.h"

namespace quorvel::testing {

struct Identified {
    std::uint32_t id0, id1, remoteId, id3;
    RunDeviceCodes codes;
};

struct Finished {
    ErrorCode e;
    std::uint32_t id0, id1, remoteId, id3;
};

class RecordingOwner : public RunOwner {
  public:
    void onRemoteIdentified(std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId, std::uint32_t id3,
                            const RunDeviceCodes& codes) override {
        identified.push_back({id0, id1, remoteId, id3, codes});
        if (then) {
            then();
        }
    }
    void onRunFinished(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                       std::uint32_t id3) override {
        finished.push_back({e, id0, id1, remoteId, id3});
        if (then) {
            then();
        }
    }
    void onRemoteAbsent() override { ++absences; }
    std::vector<Identified> identified;
    std::vector<Finished> finished;
    int absences = 0;
    // What the owner does on being told, as a main window starting the next run would.
    std::function<void()> then;
};

class RecordingLog : public ProgrammerLog {
  public:
    void programmerSeen(std::uint32_t versionHigh, std::uint32_t versionLow, std::uint32_t serial) override {
        records.push_back({versionHigh, versionLow, serial});
    }
    std::vector<std::array<std::uint32_t, 3>> records;
};

// A way for the programmer to go away in the middle of a run, and to come back.
struct ProgrammerAbsence {
    const char* what;
    std::function<void()> away;
    std::function<void()> back;
    // The status line meanwhile: "not connected" while the device cannot be opened, else the run's own.
    bool showsNotConnected;
};

// One engine on a virtual clock, a scripted programmer and a fake remote in front of it.
class RunTest : public ::testing::Test {
  protected:
    RunTest()
        : backendOwner(std::make_unique<ScriptedBackend>()),
          script(backendOwner.get()),
          remote(*script),
          device(std::move(backendOwner)),
          host(clock),
          engine(host, RunContext{device, image, deviceCodes, lastSerial, &log, dumpPath()}) {
        plugProgrammerIn();
        deviceCodes.fill(0xFFFFFFFF);
    }

    void plugProgrammerIn() {
        script->addDevice({"/dev/hidraw0", build::kProgrammerVendorId, build::kProgrammerProductId});
    }

    // Unplugged, silent (takes reports, answers none), or taking no reports (every write times out).
    std::vector<ProgrammerAbsence> programmerAbsences() {
        return {
            {"unplugged", [this] { script->unplug(); }, [this] { plugProgrammerIn(); }, true},
            {"silent", [this] { remote.programmerSilent = true; },
             [this] { remote.programmerSilent = false; }, false},
            {"taking no reports", [this] { script->setWritesTaken(false); },
             [this] { script->setWritesTaken(true); }, false},
        };
    }

    ~RunTest() override { std::filesystem::remove(dumpPath()); }

    static std::filesystem::path dumpPath() {
        return std::filesystem::temp_directory_path() /
               ("run_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                ".bin");
    }

    // Runs until the run reports or `limit` of virtual time has passed.
    LoopRunHost::LoopEnd runFor(std::chrono::milliseconds limit) {
        const std::chrono::milliseconds deadline = clock.now() + limit;
        return host.run(engine, [&] { return clock.now() >= deadline; });
    }

    void startAndRun(RunMode mode, bool forceFull = false,
                     std::chrono::milliseconds limit = std::chrono::minutes(10)) {
        engine.start(mode, forceFull, &owner);
        ASSERT_EQ(runFor(limit), LoopRunHost::LoopEnd::ended);
    }

    // Places a G1 remote holding the given blocks' versions (as the words the remote reports). A remote with
    // the model's base version holds the model's whole base block, as one that was programmed does.
    void placeG1(std::uint16_t baseVersion, std::uint16_t commonVersion) {
        remote.place(FakeRemote::Family::g1);
        if (baseVersion == image.base.version) {
            RunBlockLoad load;
            image.loadBlock(RunBlock::base, 0, load);
            for (std::size_t r = 0; r < 2; ++r) {
                std::copy_n(image.image.begin() + image.base.starts[r], image.base.lengths[r],
                            remote.memory.begin() + image.base.starts[r]);
            }
        }
        putWord(remote.g1.baseVersionAddress, baseVersion);
        putWord(remote.g1.commonVersionAddress, commonVersion);
    }
    void putWord(std::uint32_t address, std::uint16_t value) {
        remote.memory[address] = static_cast<std::uint8_t>(value);
        remote.memory[address + 1] = static_cast<std::uint8_t>(value >> 8);
    }

    bool remoteHolds(std::uint32_t first, std::uint32_t last) const {
        return std::equal(image.image.begin() + first, image.image.begin() + last + 1,
                          remote.memory.begin() + first);
    }

    std::unique_ptr<ScriptedBackend> backendOwner;
    ScriptedBackend* script;
    FakeRemote remote;
    ProgrammerDevice device;
    FakeImage image;
    RunDeviceCodes deviceCodes{};
    std::uint32_t lastSerial = 0;
    RecordingLog log;
    RecordingOwner owner;
    VirtualClock clock;
    LoopRunHost host;
    RunEngine engine;
};

}  // namespace quorvel::testing
