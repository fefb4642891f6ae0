/*
 * Runs the window timers on the Qt event loop, with one QTimer per id in a map. Setting a handler
 * and starting both go through entry(), which makes the timer on first use, so they may come in
 * either order; stopping and asking only look the id up and create nothing.
 */
#include "ui/window_timers.h"

#include <QThread>
#include <QTimer>

#include "update/qt/precise_timer.h"

namespace quorvel {

QtWindowTimers::QtWindowTimers() = default;
QtWindowTimers::~QtWindowTimers() = default;

QtWindowTimers::Entry& QtWindowTimers::entry(int id) {
    Entry& e = timers_[id];
    if (!e.timer) {
        e.timer = makePeriodTimer(true);
        QObject::connect(e.timer.get(), &QTimer::timeout, [this, id] {
            // Looked up at every tick: the handler may be replaced while the timer runs.
            const Handler handler = timers_[id].handler;
            // A timer started before it got a handler fires to no effect. The call runs on a copy,
            // so a handler may replace itself.
            if (handler)
                handler();
        });
    }
    return e;
}

void QtWindowTimers::setHandler(int id, Handler handler) {
    entry(id).handler = std::move(handler);
}

void QtWindowTimers::start(int id, std::chrono::milliseconds period, bool repeating) {
    QTimer& timer = *entry(id).timer;
    // Set at each start, because the same timer may serve first repeating and later once.
    timer.setSingleShot(!repeating);
    timer.start(period);
}

void QtWindowTimers::stop(int id) {
    const auto found = timers_.find(id);
    if (found != timers_.end())
        found->second.timer->stop();
}

bool QtWindowTimers::active(int id) const {
    const auto found = timers_.find(id);
    return found != timers_.end() && found->second.timer->isActive();
}

void QtWindowTimers::wait(std::chrono::milliseconds pause) {
    QThread::msleep(static_cast<unsigned long>(pause.count()));
}

}  // namespace quorvel
