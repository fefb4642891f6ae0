#pragma once

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "ui/window_timers.h"

namespace quorvel::testing {

// Window timers on a virtual clock: nothing fires until the test advances the clock, and then every timer
// due fires in time order (timers due at the same moment in the order they were armed), with the events
// the handler posted delivered after it. Pauses inside a handler move the clock on.
class VirtualWindowTimers : public WindowTimers {
  public:
    using Clock = std::chrono::milliseconds;

    void setHandler(int id, Handler handler) override { timers_[id].handler = std::move(handler); }
    void start(int id, Clock period, bool repeating) override {
        Timer& t = timers_[id];
        t.armed = true;
        t.repeating = repeating;
        t.period = period;
        t.due = now_ + period;
        t.order = ++armings_;
    }
    void stop(int id) override {
        const auto found = timers_.find(id);
        if (found != timers_.end())
            found->second.armed = false;
    }
    bool active(int id) const override {
        const auto found = timers_.find(id);
        return found != timers_.end() && found->second.armed;
    }
    void wait(Clock pause) override { now_ += pause; }

    Clock now() const { return now_; }
    // The period timer `id` was last armed with.
    Clock period(int id) const {
        const auto found = timers_.find(id);
        return found == timers_.end() ? Clock{0} : found->second.period;
    }
    // When timer `id` fires next, if it is armed.
    Clock due(int id) const { return timers_.at(id).due; }
    int fired(int id) const {
        const auto found = timers_.find(id);
        return found == timers_.end() ? 0 : found->second.fired;
    }

    // Fires what falls due within `span`, then leaves the clock at its end.
    void advance(Clock span) {
        const Clock end = now_ + span;
        while (fireNext(end)) {
        }
        if (now_ < end)
            now_ = end;
    }

    // Fires timers in time order until `done` holds (checked before every timer) or `limit` has passed;
    // whether `done` came to hold.
    bool runUntil(const std::function<bool()>& done, Clock limit = std::chrono::hours(1)) {
        const Clock end = now_ + limit;
        while (!done()) {
            if (!fireNext(end))
                return done();
        }
        return true;
    }

  private:
    struct Timer {
        Handler handler;
        bool armed = false;
        bool repeating = false;
        Clock period{0};
        Clock due{0};
        std::uint64_t order = 0;
        int fired = 0;
    };

    bool fireNext(Clock end) {
        Timer* next = nullptr;
        for (auto& entry : timers_) {
            Timer& t = entry.second;
            if (t.armed && t.due <= end &&
                (!next || t.due < next->due || (t.due == next->due && t.order < next->order))) {
                next = &t;
            }
        }
        if (!next)
            return false;
        if (next->due > now_)
            now_ = next->due;
        if (next->repeating) {
            next->due = now_ + next->period;
            next->order = ++armings_;
        } else {
            next->armed = false;
        }
        ++next->fired;
        // Copied: the handler may replace itself.
        const Handler handler = next->handler;
        if (handler)
            handler();
        // What a real event loop delivers between two timers: the layouts and repaints the handler posted.
        QCoreApplication::processEvents();
        return true;
    }

    std::map<int, Timer> timers_;
    Clock now_{0};
    std::uint64_t armings_ = 0;
};

}  // namespace quorvel::testing
