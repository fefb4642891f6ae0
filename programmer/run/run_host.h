#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "core/error_code.h"

namespace quorvel {

inline constexpr std::size_t kRunDeviceKeys = 8;
using RunDeviceCodes = std::array<std::uint32_t, kRunDeviceKeys>;

enum class RunMode { identification, programming };

// The panel's timers: the one-shot step timer and the two animation timers that re-arm themselves.
enum class RunTimer { step, press, spinner };

// The picture controls a run changes.
enum class PanelPicture { press, activity };

// What the status line shows: a text id, or the text of an error code.
struct StatusLine {
    bool isError = false;
    std::uint32_t value = 0;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// Everything a run does outside itself. The Qt panel implements it with window timers and controls; the
// command line and the tests with a loop over a real or a virtual clock.
class RunHost {
  public:
    virtual ~RunHost() = default;

    // Step: one shot after `delay`, then RunEngine::step. Press and spinner: every `delay`, then
    // RunEngine::pressTick / spinnerTick.
    virtual void armTimer(RunTimer timer, std::chrono::milliseconds delay) = 0;
    virtual void stopTimer(RunTimer timer) = 0;
    // Blocks the run for a fixed pause inside a step.
    virtual void wait(std::chrono::milliseconds pause) = 0;
    virtual void beep() = 0;

    virtual void setPanelVisible(bool visible) = 0;
    virtual void showStatus(const StatusLine& status) = 0;
    // Level 0 to 2 with its lamp bitmap and text id.
    virtual void showAlignment(int level, std::int32_t bitmap, std::int32_t textId) = 0;
    virtual void showPicture(PanelPicture picture, std::int32_t bitmap) = 0;
    // The range always starts at 0.
    virtual void setProgressRange(std::uint32_t maximum) = 0;
    virtual void setProgressPosition(std::uint32_t position) = 0;
};

// Who started the run and is told how it ended; at most one of the two is called, once.
class RunOwner {
  public:
    virtual ~RunOwner() = default;
    virtual void onRemoteIdentified(std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                                    std::uint32_t id3, const RunDeviceCodes& codes) = 0;
    virtual void onRunFinished(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                               std::uint32_t id3) = 0;
    // The programmer has heard no remote for a while, or cannot be reached: whatever remote lay in front of
    // it may have been taken away. Told once per absence, during a run under way.
    virtual void onRemoteAbsent() {}
};

// Where the panel logs a programmer it has not logged before in this process.
class ProgrammerLog {
  public:
    virtual ~ProgrammerLog() = default;
    virtual void programmerSeen(std::uint32_t versionHigh, std::uint32_t versionLow,
                                std::uint32_t serial) = 0;
};

}  // namespace quorvel
