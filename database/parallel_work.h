#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

// The number of threads for `jobs` independent jobs: one per hardware thread the process may run on, never
// more than jobs.
std::size_t workerCount(std::size_t jobs);

// Threads kept from one run to the next, for work that is started often and is short: a new thread costs
// its start, and the kernel puts it on the processor of the thread that started it, where it competes with
// that thread until it is moved.
class WorkerThreads {
  public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads();

    // Runs work(worker) once for each worker below `workers`, the calling thread as worker 0 and the kept
    // threads as the others, starting those it lacks, and returns when all have returned. When the system
    // gives fewer threads, fewer workers run.
    void run(std::size_t workers, const std::function<void(std::size_t worker)>& work);

  private:
    void serve(std::size_t worker);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t workers_ = 0;  // of the current run, the calling thread included
    std::size_t running_ = 0;  // kept threads of the current run not yet returned
    std::uint64_t runs_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // worker i + 1 is threads_[i]
};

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
