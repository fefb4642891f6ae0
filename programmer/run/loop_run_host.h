#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "programmer/run/run_clock.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/run_host.h"

namespace quorvel {

// What the panel would show at this moment.
struct RunDisplay {
    bool visible = false;
    StatusLine status{false, 169};
    int alignmentLevel = -1;
    std::int32_t alignmentBitmap = 0;
    std::int32_t alignmentTextId = 0;
    std::int32_t pressBitmap = 0;
    std::int32_t activityBitmap = 0;
    std::uint32_t progressMaximum = 100;
    std::uint32_t progressPosition = 0;
    int beeps = 0;
};

enum class RunChange { visibility, status, alignment, picture, progress, beep };

// A panel without a window: keeps what the panel would show and drives the engine's timers from a loop
// over a clock. Waits inside steps pass on the same clock.
class LoopRunHost : public RunHost {
  public:
    enum class LoopEnd { ended, stopped };
    using Listener = std::function<void(RunChange change, const RunDisplay& display)>;
    using StopRequest = std::function<bool()>;

    explicit LoopRunHost(RunClock& clock) : clock_(clock) {}

    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Fires the engine's timers in time order until the step timer is no longer armed (the run reported
    // or was hidden), or until `stop` answers true before a timer fires.
    LoopEnd run(RunEngine& engine, const StopRequest& stop = {});

    const RunDisplay& display() const { return display_; }
    bool timerArmed(RunTimer timer) const { return timers_[index(timer)].armed; }
    // The sum of the step timer's delays and the waits inside steps: the time the run needs by itself.
    std::chrono::milliseconds pacedTime() const { return pacedTime_; }
    std::uint64_t steps() const { return steps_; }

    void armTimer(RunTimer timer, std::chrono::milliseconds delay) override;
    void stopTimer(RunTimer timer) override;
    void wait(std::chrono::milliseconds pause) override;
    void beep() override;
    void setPanelVisible(bool visible) override;
    void showStatus(const StatusLine& status) override;
    void showAlignment(int level, std::int32_t bitmap, std::int32_t textId) override;
    void showPicture(PanelPicture picture, std::int32_t bitmap) override;
    void setProgressRange(std::uint32_t maximum) override;
    void setProgressPosition(std::uint32_t position) override;

  private:
    struct Timer {
        bool armed = false;
        std::chrono::milliseconds due{0};
        std::chrono::milliseconds period{0};
    };
    static std::size_t index(RunTimer timer) { return static_cast<std::size_t>(timer); }
    void changed(RunChange change);

    RunClock& clock_;
    std::array<Timer, 3> timers_{};
    RunDisplay display_;
    Listener listener_;
    std::chrono::milliseconds pacedTime_{0};
    std::uint64_t steps_ = 0;
};

}  // namespace quorvel
