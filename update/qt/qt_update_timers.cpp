/*
 * Runs the exchange's timers on the Qt event loop. The first arming of an id makes its single-shot
 * timer, which later armings reuse; killing only stops it, so it can still be looked up.
 */
#include "update/qt/qt_update_timers.h"

#include "update/qt/precise_timer.h"

namespace quorvel {

void QtUpdateTimers::arm(int timerId, int milliseconds) {
    auto& timer = timers_[timerId];
    if (!timer) {
        timer = makePeriodTimer(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this, timerId] { expired_(timerId); });
    }
    // Starting a running timer begins its period anew, so arming again replaces the earlier
    // deadline.
    timer->start(milliseconds);
}

void QtUpdateTimers::kill(int timerId) {
    if (const auto found = timers_.find(timerId); found != timers_.end())
        found->second->stop();
}

const QTimer* QtUpdateTimers::timer(int timerId) const {
    const auto found = timers_.find(timerId);
    return found == timers_.end() ? nullptr : found->second.get();
}

}  // namespace quorvel
