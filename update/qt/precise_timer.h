#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

namespace quorvel {

// Every Qt timer that carries one of the program's periods is made here: Qt's default coarse timers may fire
// up to 5 % early, which would cut a 15 s wait to 14.25 s.
inline constexpr Qt::TimerType kPeriodTimerType = Qt::PreciseTimer;

inline std::unique_ptr<QTimer> makePeriodTimer(bool singleShot, QObject* parent = nullptr) {
    auto timer = std::make_unique<QTimer>(parent);
    timer->setTimerType(kPeriodTimerType);
    timer->setSingleShot(singleShot);
    return timer;
}

}  // namespace quorvel
