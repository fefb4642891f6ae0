/*
 * Runs the engine on one thread by sleeping until the earliest armed timer is due and then calling
 * the engine's matching handler. The step timer keeps the loop alive: a step that does not arm it
 * again ends the run, even with the other timers still armed. Calls coming back from the engine
 * update the display record first and then notify the listener.
 */
#include "programmer/run/loop_run_host.h"

namespace quorvel {

LoopRunHost::LoopEnd LoopRunHost::run(RunEngine& engine, const StopRequest& stop) {
    while (timers_[index(RunTimer::step)].armed) {
        if (stop && stop()) {
            return LoopEnd::stopped;
        }
        // The search starts from the step timer and needs a strictly earlier due time, so the step
        // wins a tie.
        std::size_t next = index(RunTimer::step);
        for (std::size_t i = 0; i < timers_.size(); ++i) {
            if (timers_[i].armed && timers_[i].due < timers_[next].due) {
                next = i;
            }
        }
        Timer& timer = timers_[next];
        const std::chrono::milliseconds now = clock_.now();
        if (timer.due > now) {
            clock_.sleepFor(timer.due - now);
        }
        switch (static_cast<RunTimer>(next)) {
            case RunTimer::step:
                // Disarmed before the call, because the step may arm it again for the next one.
                timer.armed = false;
                ++steps_;
                engine.step();
                break;
            case RunTimer::press:
                // Counts from the previous due time, not from now, so ticks do not drift: with a
                // period of 100, a tick due at 300 but run at 450 is next due at 400 and fires
                // late.
                timer.due += timer.period;
                engine.pressTick();
                break;
            case RunTimer::spinner:
                timer.due += timer.period;
                engine.spinnerTick();
                break;
        }
    }
    return LoopEnd::ended;
}

void LoopRunHost::armTimer(RunTimer timer, std::chrono::milliseconds delay) {
    timers_[index(timer)] = {true, clock_.now() + delay, delay};
    if (timer == RunTimer::step) {
        pacedTime_ += delay;
    }
}

void LoopRunHost::stopTimer(RunTimer timer) {
    timers_[index(timer)].armed = false;
}

// Blocks the loop as well; timers falling due meanwhile fire once the step returns.
void LoopRunHost::wait(std::chrono::milliseconds pause) {
    pacedTime_ += pause;
    clock_.sleepFor(pause);
}

void LoopRunHost::beep() {
    ++display_.beeps;
    changed(RunChange::beep);
}

void LoopRunHost::setPanelVisible(bool visible) {
    display_.visible = visible;
    changed(RunChange::visibility);
}

void LoopRunHost::showStatus(const StatusLine& status) {
    display_.status = status;
    changed(RunChange::status);
}

void LoopRunHost::showAlignment(int level, std::int32_t bitmap, std::int32_t textId) {
    display_.alignmentLevel = level;
    display_.alignmentBitmap = bitmap;
    display_.alignmentTextId = textId;
    changed(RunChange::alignment);
}

void LoopRunHost::showPicture(PanelPicture picture, std::int32_t bitmap) {
    (picture == PanelPicture::press ? display_.pressBitmap : display_.activityBitmap) = bitmap;
    changed(RunChange::picture);
}

void LoopRunHost::setProgressRange(std::uint32_t maximum) {
    display_.progressMaximum = maximum;
    changed(RunChange::progress);
}

void LoopRunHost::setProgressPosition(std::uint32_t position) {
    display_.progressPosition = position;
    changed(RunChange::progress);
}

void LoopRunHost::changed(RunChange change) {
    if (listener_) {
        listener_(change, display_);
    }
}

}  // namespace quorvel
