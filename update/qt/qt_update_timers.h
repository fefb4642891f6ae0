#pragma once

#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "update/update_exchange.h"

namespace quorvel {

// The exchange's one-shot timers as QTimers; an expired timer calls `expired` with its id.
class QtUpdateTimers final : public UpdateTimers {
  public:
    explicit QtUpdateTimers(std::function<void(int)> expired) : expired_(std::move(expired)) {}

    void arm(int timerId, int milliseconds) override;
    void kill(int timerId) override;
    // The QTimer behind an id once it has been armed, or nullptr: how it was made is open to inspection.
    const QTimer* timer(int timerId) const;

  private:
    std::function<void(int)> expired_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace quorvel
