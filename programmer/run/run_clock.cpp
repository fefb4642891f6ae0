/*
 * Real time counted from construction, on a clock that changes of the system time do not move.
 */
#include "programmer/run/run_clock.h"

#include <thread>

namespace quorvel {

SteadyRunClock::SteadyRunClock() : origin_(std::chrono::steady_clock::now()) {}

std::chrono::milliseconds SteadyRunClock::now() const {
    // Rounds down to whole milliseconds: 1.9 ms reads as 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin_);
}

void SteadyRunClock::sleepFor(std::chrono::milliseconds duration) {
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace quorvel
