#pragma once

#include <chrono>

namespace quorvel {

// The time a run loop waits on: real time for the command line, virtual time for tests, so that a whole
// run takes milliseconds and always the same course.
class RunClock {
  public:
    virtual ~RunClock() = default;
    virtual std::chrono::milliseconds now() const = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

class VirtualClock : public RunClock {
  public:
    std::chrono::milliseconds now() const override { return now_; }
    void sleepFor(std::chrono::milliseconds duration) override { now_ += duration; }

  private:
    std::chrono::milliseconds now_{0};
};

class SteadyRunClock : public RunClock {
  public:
    SteadyRunClock();
    std::chrono::milliseconds now() const override;
    void sleepFor(std::chrono::milliseconds duration) override;

  private:
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace quorvel
