/*
 * Shares numbered jobs among threads through one atomic counter, with the calling thread working
 * alongside them as worker 0.
 */
#include "database/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quorvel {

std::size_t workerCount(std::size_t jobs) {
    // hardware_concurrency() may return 0 when the number is unknown.
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min(hardware, jobs));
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
