#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "core/error_code.h"
#include "core/file_output.h"
#include "programmer/programmer_device.h"
#include "programmer/run/run_host.h"
#include "programmer/run/run_image.h"
#include "programmer/run/run_state.h"

namespace quorvel {

// What a run works with, all owned elsewhere (by the application object or the caller).
struct RunContext {
    ProgrammerDevice& device;
    RunImage& image;
    // The models chosen for the device keys, read when a programming run builds its image.
    const RunDeviceCodes& deviceCodes;
    // The serial number of the programmer last logged in this process.
    std::uint32_t& lastProgrammerSerial;
    ProgrammerLog* programmerLog = nullptr;
    // Where a G1 programming run leaves a copy of the user region it sends, and the calls that write it
    // (never null).
    std::filesystem::path dumpPath = "qvl.bin";
    const FileOutput* dumpOutput = &FileOutput::system();
};

// The run of the programming panel: one identification or programming run at a time, stepped by the
// host's one-shot step timer. Every step does a few exchanges, updates what the panel shows and arms the
// timer again with its delay, until the run reports to its owner. The owner may start or hide from
// within its callbacks; the finished run then touches nothing more.
class RunEngine {
  public:
    RunEngine(RunHost& host, RunContext context);
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;

    // Begins a run at state 0, replacing any run under way.
    void start(RunMode mode, bool forceFull, RunOwner* owner);
    // Hides the panel and abandons a run under way without a report.
    void hide();
    // Shows the current status and alignment texts again (after a change of language).
    void refreshTexts();

    // The timer handlers.
    void step();
    void pressTick();
    void spinnerTick();

    const RunState& runState() const { return run_; }
    // Whether a run has been started and has neither reported nor been hidden.
    bool running() const { return active_; }
    // Whether a programming run under way has begun writing the remote: stopping it now may leave the
    // remote half written.
    bool writing() const { return active_ && run_.writeBegun; }

  private:
    using Step = void (RunEngine::*)();

    void setState(int s);
    std::chrono::milliseconds stateDelay(int s) const;
    Step stepFor(int s) const;
    bool live() const { return active_ && generation_ == stepGeneration_; }

    // Accountings and the end of a run.
    bool g1Accounting(ErrorCode e);
    void g1Conclude(ErrorCode e, int next);
    void g2Accounting(ErrorCode e);
    void g2Conclude(ErrorCode e, int next);
    void finishRun(ErrorCode e);
    void reportIdentified();

    // What the panel shows.
    void updateAlignment();
    void showStatus(StatusLine status);
    void progressStep();
    // The status of a run at work, with its spinner or the still icon.
    StatusLine workingStatus() const;
    void showWorking();
    // An identification read this remote id: the status line says whether the database knows it.
    void identityRead(std::uint32_t remoteId);
    // A probe round that some remote answered, or one that none did (no programmer counts as none).
    void remoteAnswered();
    void remoteSilent();
    void setProgressRange(std::uint32_t maximum);

    // Common states.
    void stepConnect();
    void stepG1Probe();
    void stepG2Ping();
    // Identification.
    void stepG1ReadInfo();
    void stepG1ReadCodes();
    void stepG1Identified();
    void stepG2IdentifyIdentity();
    void stepG2ReadCodes();
    void stepG2ReadEmpty();
    void stepG2IdentifyEnd();
    // G1 programming.
    void stepG1Versions();
    void stepG1Prepare();
    void stepG1WriteCommon();
    void stepG1VerifyCommon();
    void stepG1BuildUser();
    void stepG1WriteUser();
    void stepG1VerifyUser();
    void stepG1WriteBase();
    void stepG1VerifyBase();
    void stepG1RestartBase();
    void stepG1CheckBase();
    ErrorCode g1WriteAtCursor();
    ErrorCode g1VerifyAtCursor(std::uint32_t region);
    ErrorCode loadBlockRegions(RunBlock kind, RunBlockLoad& load);
    bool verifiedBaseBlock();
    void setBaseProgressRange();
    void writeDump() const;
    // G2 programming.
    void stepG2ProgramIdentity();
    void stepG2Select();
    void stepG2WriteBlock();
    void stepG2VerifyRegion();
    void stepG2CloseRegion();
    void stepG2Finish();
    void stepG2ProgramEnd();
    ErrorCode confirmIdentity(std::uint8_t id0, std::uint8_t id1, std::uint32_t remoteId,
                              std::uint32_t blockSize);
    ErrorCode planDirectImage();
    int nextRegion(std::uint32_t after) const;

    RunHost& host_;
    RunContext context_;
    RunState run_;
    RunOwner* owner_ = nullptr;
    bool active_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t stepGeneration_ = 0;
    std::chrono::milliseconds nextDelay_{0};
};

}  // namespace quorvel
