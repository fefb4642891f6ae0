#include "database/parallel_work.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Runs of more, fewer and again more workers: each worker runs once per run, the first on the calling
// thread, each on a thread of its own, and a worker that ran before runs on the same thread again.
TEST(WorkerThreads, EachRunRunsEveryWorkerOnceOnThreadsKeptBetweenRuns) {
    WorkerThreads threads;
    std::map<std::size_t, std::thread::id> threadOf;
    for (const std::size_t workers : std::array<std::size_t, 5>{4, 1, 2, 5, 3}) {
        std::mutex mutex;
        std::vector<std::thread::id> ran(workers);
        std::vector<int> runs(workers, 0);
        threads.run(workers, [&](std::size_t worker) {
            std::lock_guard lock(mutex);
            ASSERT_LT(worker, workers);
            ++runs[worker];
            ran[worker] = std::this_thread::get_id();
        });
        EXPECT_EQ(ran[0], std::this_thread::get_id()) << workers;
        for (std::size_t w = 0; w < workers; ++w) {
            EXPECT_EQ(runs[w], 1) << workers << " workers, worker " << w;
            for (std::size_t v = 0; v < w; ++v)
                EXPECT_NE(ran[v], ran[w]) << workers << " workers, workers " << v << " and " << w;
            const auto kept = threadOf.try_emplace(w, ran[w]).first;
            EXPECT_EQ(kept->second, ran[w]) << workers << " workers, worker " << w;
        }
    }
}

}  // namespace
}  // namespace quorvel
