// Load on quorvel-server from many clients at once, each exchange the deployed client's own request (a new
// connection, the gzip-compressed request in its multipart frame) with a log of its own: exchanges per
// second, p50 and p99 latency, and the peak memory of the serve processes. On SQLite with one process and on
// PostgreSQL (a server of the benchmark's own, scripts/postgresql) with one and four processes behind one
// port each; the clients spread over the processes as a load balancer would. QUORVEL_BENCH_POSTGRESQL
// (postgresql://USER@HOST:PORT) names another PostgreSQL to use instead. ServerLoad is a closed loop (the
// most a configuration answers), ServerLoadOpen an open one (the latency at a given arrival rate).
//
//   bench_server_load --benchmark_filter='logKiB:4/'     (4 KiB logs only)
//   QUORVEL_BENCH_SERVER_CPUS=11-14 taskset -c 5-6 bench_server_load   (the server on four cores of its own)
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "server/tests/loopback_client.h"
#include "server/tests/serve_process.h"
#include "server/tests/server_test_support.h"
#include "tools/tests/qvl_runner.h"

namespace quorvel::server::testing {
namespace {

using quorvel::testing::runProgram;

// One program run as the log records it: start, programmer, identification, two programming runs, exit.
std::vector<std::uint8_t> session(std::uint32_t time, std::uint32_t id) {
    std::vector<std::uint8_t> log = startRecord(time, id);
    append(log, words({kProgrammerRecord, time, 0x102, 0x304, 0x1002A}));
    for (const std::uint32_t tag : {kIdentifyRecord, kProgrammingRecord, kProgrammingRecord}) {
        append(log, words({tag, time, 0, 3, 2, 0x33440103, 0}));
        for (int key = 0; key < 8; ++key)
            append(log, words({0xFFFFFFFF}));
    }
    append(log, words({kExitRecord, time, 1, 0, 2}));
    return log;
}

// A client's log for its exchange number `exchange` (from 0): after the first, the log begins as the client
// begins it after the previous answer's delete order, with that order's value (1, 2, ...), and the rest
// is new.
std::vector<std::uint8_t> logOf(std::size_t bytes, std::uint32_t time, std::uint32_t id,
                                std::uint32_t exchange) {
    std::vector<std::uint8_t> log;
    if (exchange > 0)
        append(log, logDeletedRecord(time, id, exchange));
    while (log.size() + 240 <= bytes)
        append(log, session(time++, id));
    return log;
}

// The request of client `client` for its exchange number `exchange`, the `n`th request of the run: records
// of times of their own, as in the field.
std::string requestOf(std::size_t logBytes, std::size_t client, std::size_t exchange, std::size_t n) {
    const auto id = static_cast<std::uint32_t>(1000 + client);
    const auto time = static_cast<std::uint32_t>(1'800'000'000 + n * 100000);
    return clientRequest("127.0.0.1", requestStream({.id = id}, logOf(logBytes, time, id,
                                                                      static_cast<std::uint32_t>(exchange))));
}

// While it lives, the calling thread runs on the cores named by QUORVEL_BENCH_SERVER_CPUS ("11-14", "2,4-5"),
// so that the serve processes and the PostgreSQL it starts inherit them and the load generator keeps the
// cores it was started on (taskset); without the variable nothing changes.
class ServerCores {
  public:
    ServerCores() {
        const char* list = std::getenv("QUORVEL_BENCH_SERVER_CPUS");
        if (!list || !*list || sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        cpu_set_t cores;
        CPU_ZERO(&cores);
        for (const char* at = list; *at;) {
            char* end = nullptr;
            const long first = std::strtol(at, &end, 10);
            if (end == at)
                break;
            long last = first;
            if (*end == '-')
                last = std::strtol(end + 1, &end, 10);
            for (long cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu)
                CPU_SET(static_cast<int>(cpu), &cores);
            at = *end == ',' ? end + 1 : end;
        }
        active_ = sched_setaffinity(0, sizeof cores, &cores) == 0;
    }
    ~ServerCores() {
        if (active_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    ServerCores(const ServerCores&) = delete;
    ServerCores& operator=(const ServerCores&) = delete;

  private:
    cpu_set_t saved_{};
    bool active_ = false;
};

// The benchmark's own PostgreSQL, started once, stopped at exit.
class BenchPostgresql {
  public:
    static BenchPostgresql& instance() {
        static BenchPostgresql server;
        return server;
    }
    const std::string& uri() const { return uri_; }
    // A fresh database for one run.
    std::string freshDatabase() {
        if (uri_.empty())
            return {};
        // Named after this process too, so that runs against one PostgreSQL of the caller's never meet.
        const std::string name = "bench_" + std::to_string(::getpid()) + "_" + std::to_string(next_++);
        std::string error;
        auto admin = openSqlConnection(uri_ + "/postgres", error);
        if (!admin || admin->execute("CREATE DATABASE " + name, {}))
            return {};
        return uri_ + "/" + name;
    }

  private:
    BenchPostgresql() {
        // A server of the caller's, as the dashboard's benchmark takes it.
        if (const char* given = std::getenv("QUORVEL_BENCH_POSTGRESQL"); given && *given) {
            uri_ = given;
            own_ = false;
            return;
        }
        std::filesystem::permissions(directory_.path(), std::filesystem::perms::owner_all |
                                                            std::filesystem::perms::group_exec |
                                                            std::filesystem::perms::others_exec);
        const ServerCores cores;
        const auto started = runProgram("/bin/bash", {script(), "start", (directory_ / "cluster").string()});
        if (started.status == 0)
            uri_ = started.out.substr(0, started.out.find('\n'));
    }
    ~BenchPostgresql() {
        if (own_ && !uri_.empty())
            runProgram("/bin/bash", {script(), "stop", (directory_ / "cluster").string()});
    }
    static std::string script() { return std::string(QUORVEL_SOURCE_DIR) + "/scripts/postgresql"; }

    TempDirectory directory_;
    std::string uri_;
    bool own_ = true;
    int next_ = 0;
};

// As long as the client's own idle timer waits for an answer once its request is sent.
constexpr std::chrono::milliseconds kPatience{45000};

// Peak resident memory of a process in KiB (VmHWM).
std::int64_t peakMemoryKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return 0;
}

// One exchange as the client makes it: a new connection, the request, the whole answer; true when accepted.
bool exchange(std::uint16_t port, const std::string& request) {
    LoopbackClient client(port);
    return client.connected() && client.send(request) &&
           client.receive(kPatience).find("\r\nReturnCode: 0\r\n") != std::string::npos;
}

double millisecondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// The store and the serve processes of one run, the processes on the server's cores.
class LoadTarget {
  public:
    LoadTarget(benchmark::State& state, std::int64_t threads) : postgresql_(state.range(0) == 1) {
        store_ = postgresql_ ? BenchPostgresql::instance().freshDatabase()
                             : "sqlite:" + (directory_ / "store.sqlite").string();
        if (store_.empty()) {
            state.SkipWithError("no PostgreSQL of the benchmark's own could be started");
            return;
        }
        const ServerCores cores;
        for (std::int64_t p = 0; p < state.range(1); ++p)
            servers_.push_back(
                std::make_unique<ServeProcess>(store_, std::nullopt, static_cast<int>(threads)));
        if (!std::all_of(servers_.begin(), servers_.end(), [](const auto& s) { return s->running(); })) {
            state.SkipWithError("quorvel-server did not start");
            servers_.clear();
        }
    }

    bool ready() const { return !servers_.empty(); }
    // The port client `client` sends to: the clients spread over the processes as a load balancer would.
    std::uint16_t port(std::size_t client) const { return servers_[client % servers_.size()]->port(); }

    // The run's figures: exchanges per second answered, latency percentiles, the processes' peak memory.
    void report(benchmark::State& state, std::vector<std::vector<double>> latencies, std::size_t failed,
                double seconds) const {
        std::vector<double> all;
        for (const auto& list : latencies)
            all.insert(all.end(), list.begin(), list.end());
        std::sort(all.begin(), all.end());
        std::int64_t memory = 0;
        for (const auto& server : servers_)
            memory += peakMemoryKiB(server->pid());
        state.SetIterationTime(seconds);
        state.counters["exchanges_per_s"] = static_cast<double>(all.size() - failed) / seconds;
        state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
        state.counters["p99_ms"] = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
        state.counters["server_MiB"] = static_cast<double>(memory) / 1024.0;
        state.counters["failed"] = static_cast<double>(failed);
        state.counters["exchanges"] = static_cast<double>(all.size());
    }

  private:
    bool postgresql_;
    TempDirectory directory_;
    std::string store_;
    std::vector<std::unique_ptr<ServeProcess>> servers_;
};

// Closed loop, for the most a configuration answers: every client sends again as soon as it is answered.
// Arguments: engine (0 SQLite, 1 PostgreSQL), serve processes, log KiB, concurrent clients, threads (store
// connections) per process.
void ServerLoad(benchmark::State& state) {
    const auto logBytes = static_cast<std::size_t>(state.range(2)) * 1024;
    const auto clients = static_cast<std::size_t>(state.range(3));
    const std::size_t total =
        logBytes > 64 * 1024 ? std::max<std::size_t>(clients, 20) : std::max<std::size_t>(2000, clients * 8);
    for (auto _ : state) {
        const LoadTarget target(state, state.range(4));
        if (!target.ready())
            return;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> failed{0};
        std::vector<std::vector<double>> latencies(clients);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                for (std::size_t n = next++, k = 0; n < total; n = next++, ++k) {
                    const std::string request = requestOf(logBytes, c, k, n);
                    const auto sent = std::chrono::steady_clock::now();
                    if (!exchange(target.port(c), request))
                        ++failed;
                    latencies[c].push_back(millisecondsSince(sent));
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        target.report(state, std::move(latencies), failed,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Open loop, for the latency clients see at a given load: requests arrive at a fixed mean rate (Poisson,
// seeded, so every run offers the same schedule), dealt in turn to the clients; a client sends each at its
// time, or as soon as it has its previous answer. Latency counts from the scheduled time, so a server that
// falls behind shows as the wait it causes rather than as fewer requests sent. Requests are built before the
// clock starts. Arguments: engine, serve processes, log KiB, concurrent clients, exchanges per second,
// threads per process.
void ServerLoadOpen(benchmark::State& state) {
    const auto logBytes = static_cast<std::size_t>(state.range(2)) * 1024;
    const auto clients = static_cast<std::size_t>(state.range(3));
    const auto rate = static_cast<double>(state.range(4));
    // The first second's arrivals are sent but not counted: serve processes that have just started and a
    // store that has just been made are not the steady state the figures are for.
    constexpr double kWarmUpSeconds = 1;
    constexpr double kSeconds = 5;
    const auto total =
        std::max<std::size_t>(20, static_cast<std::size_t>(rate * (kWarmUpSeconds + kSeconds)));
    std::mt19937_64 random(28);
    std::exponential_distribution<double> gap(rate);
    std::vector<std::chrono::duration<double>> due(total);
    double at = 0;
    for (auto& time : due)
        time = std::chrono::duration<double>(at += gap(random));
    std::vector<std::vector<std::string>> requests(clients);
    for (std::size_t n = 0; n < total; ++n)
        requests[n % clients].push_back(requestOf(logBytes, n % clients, n / clients, n));
    for (auto _ : state) {
        const LoadTarget target(state, state.range(5));
        if (!target.ready())
            return;
        std::atomic<std::size_t> failed{0};
        std::vector<std::vector<double>> latencies(clients);
        // Time for every client's thread to be waiting before the first arrival.
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                for (std::size_t k = 0; k < requests[c].size(); ++k) {
                    const auto scheduled =
                        start +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(due[k * clients + c]);
                    std::this_thread::sleep_until(scheduled);
                    const bool accepted = exchange(target.port(c), requests[c][k]);
                    if (due[k * clients + c].count() < kWarmUpSeconds)
                        continue;
                    if (!accepted)
                        ++failed;
                    latencies[c].push_back(millisecondsSince(scheduled));
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        state.counters["offered_per_s"] = rate;
        const auto measured = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(kWarmUpSeconds));
        target.report(state, std::move(latencies), failed,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - measured).count());
    }
}

// (engine, processes, threads per process): SQLite with one process, PostgreSQL with one and four; four
// processes on four cores also with two threads each, two store connections per processor in all, which
// keeps the latency down near capacity (fewer sessions contending for the same processors).
struct Configuration {
    int engine;
    int processes;
    int threads;
};
constexpr Configuration kConfigurations[] = {{0, 1, 4}, {1, 1, 4}, {1, 4, 4}, {1, 4, 2}};

void ClosedArguments(benchmark::internal::Benchmark* b) {
    for (const auto& [engine, processes, threads] : kConfigurations) {
        for (const int logKiB : {4, 1024}) {
            for (const int clients : {1, 50, 500})
                b->Args({engine, processes, logKiB, clients, threads});
        }
    }
}

// The offered rates (clients, exchanges per second): for 4 KiB logs the goal's 2,000/s and lower rates each
// configuration can carry, for 1 MiB logs a few a second.
constexpr std::pair<int, int> kSmallLogRates[] = {{1, 100},    {50, 500},   {50, 2000}, {500, 500},
                                                  {500, 1000}, {500, 1500}, {500, 2000}};
constexpr std::pair<int, int> kLargeLogRates[] = {{1, 2}, {50, 2}, {500, 2}, {500, 5}};

void OpenArguments(benchmark::internal::Benchmark* b) {
    for (const auto& [engine, processes, threads] : kConfigurations) {
        for (const auto& [clients, rate] : kSmallLogRates)
            b->Args({engine, processes, 4, clients, rate, threads});
        for (const auto& [clients, rate] : kLargeLogRates)
            b->Args({engine, processes, 1024, clients, rate, threads});
    }
}

BENCHMARK(ServerLoad)
    ->ArgNames({"engine", "processes", "logKiB", "clients", "threads"})
    ->Apply(ClosedArguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(ServerLoadOpen)
    ->ArgNames({"engine", "processes", "logKiB", "clients", "rate", "threads"})
    ->Apply(OpenArguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::server::testing
BENCHMARK_MAIN();
