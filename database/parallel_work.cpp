#include "database/parallel_work.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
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

WorkerThreads::~WorkerThreads() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerThreads::run(std::size_t workers, const std::function<void(std::size_t worker)>& work) {
    std::unique_lock lock(mutex_);
    while (threads_.size() + 1 < workers) {
        try {
            threads_.emplace_back([this, worker = threads_.size() + 1] { serve(worker); });
        } catch (...) {
            break;  // no thread or no memory for one: those there are do the work
        }
    }
    workers_ = std::min(workers, threads_.size() + 1);
    running_ = workers_ - 1;
    work_ = &work;
    ++runs_;
    lock.unlock();
    wake_.notify_all();
    work(0);
    lock.lock();
    done_.wait(lock, [&] { return running_ == 0; });
}

void WorkerThreads::serve(std::size_t worker) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || runs_ != seen; });
        if (stopping_)
            return;
        seen = runs_;
        // A run returns only once each of its workers has, so no run is missed by a worker it wants.
        if (worker >= workers_)
            continue;
        const std::function<void(std::size_t)>& work = *work_;
        lock.unlock();
        work(worker);
        lock.lock();
        if (--running_ == 0)
            done_.notify_all();
    }
}

}  // namespace quorvel
