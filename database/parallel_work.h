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

}  // namespace quorvel
