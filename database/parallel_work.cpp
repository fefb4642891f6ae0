#include "database/parallel_work.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quorvel {

namespace {

// The hardware threads this process may run on: a process held to some processors (a container's share, a
// pinned run) gains nothing from more threads than it has processors.
std::size_t usableHardwareThreads() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t workerCount(std::size_t jobs) {
    return std::max<std::size_t>(1, std::min(usableHardwareThreads(), jobs));
}

void runInParallel(std::size_t jobs, std::size_t workers,
                   const std::function<void(std::size_t job, std::size_t worker)>& job) {
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t worker) {
        // Each next++ hands out a number once, so a slow job holds up only its own worker.
        for (std::size_t j = next++; j < jobs; j = next++)
            job(j, worker);
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (...) {
            break;  // no thread or no memory for one: the threads started, and this one, do it all
        }
    }
    work(0);
    // Joining must precede the return, as the threads use next and job by reference.
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace quorvel
