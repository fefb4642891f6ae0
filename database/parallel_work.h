#pragma once

#include <cstddef>
#include <functional>

namespace quorvel {

// The number of threads for `jobs` independent jobs: one per hardware thread the process may run on, never
// more than jobs.
std::size_t workerCount(std::size_t jobs);

// Runs job(j, worker) for every j below `jobs` on `workers` threads, the calling one among them, each
// taking the next job as it becomes free, and returns when all are done. Jobs are taken in order, so the
// longest should come first. When the system gives fewer threads, fewer do the work.
void runInParallel(std::size_t jobs, std::size_t workers,
                   const std::function<void(std::size_t job, std::size_t worker)>& job);

// Work split into parts by whoever asks, run by the threads free to take them.
class PartRunner {
  public:
    virtual ~PartRunner() = default;
    // The most threads that may take parts at once.
    virtual std::size_t threads() const = 0;
    // Runs job(j) for every j below `jobs`, the calling thread among those that take them, and returns when
    // all are done. Parts are taken in order, so the longest should come first.
    virtual void run(std::size_t jobs, const std::function<void(std::size_t job)>& job) = 0;
};

}  // namespace quorvel
