// Load on quorvel-server from many clients at once, each exchange the deployed client's own request (a new
// connection, the gzip-compressed request in its multipart frame) with a log of its own: exchanges per
// second, p50 and p99 latency, and the peak memory of the serve processes. On SQLite with one process and on
// PostgreSQL (a server of the benchmark's own, scripts/postgresql) with one and four processes behind one
// port each; the clients spread over the processes as a load balancer would. QUORVEL_BENCH_POSTGRESQL
// (postgresql://USER@HOST:PORT) names another PostgreSQL to use instead.
//
//   bench_server_load --benchmark_filter='/4/'     (4 KiB logs only)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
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

std::vector<std::uint8_t> logOf(std::size_t bytes, std::uint32_t time, std::uint32_t id) {
    std::vector<std::uint8_t> log;
    while (log.size() + 240 <= bytes)
        append(log, session(time++, id));
    return log;
}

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
        const std::string name = "bench_" + std::to_string(next_++);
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

// Arguments: engine (0 SQLite, 1 PostgreSQL), serve processes, log KiB, concurrent clients.
void ServerLoad(benchmark::State& state) {
    const bool postgresql = state.range(0) == 1;
    const auto processes = static_cast<std::size_t>(state.range(1));
    const auto logBytes = static_cast<std::size_t>(state.range(2)) * 1024;
    const auto clients = static_cast<std::size_t>(state.range(3));
    const std::size_t total =
        logBytes > 64 * 1024 ? std::max<std::size_t>(clients, 20) : std::max<std::size_t>(2000, clients * 8);
    TempDirectory directory;
    const std::string store = postgresql ? BenchPostgresql::instance().freshDatabase()
                                         : "sqlite:" + (directory / "store.sqlite").string();
    if (store.empty()) {
        state.SkipWithError("no PostgreSQL of the benchmark's own could be started");
        return;
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<ServeProcess>> servers;
        for (std::size_t p = 0; p < processes; ++p) {
            servers.push_back(std::make_unique<ServeProcess>(store, std::nullopt, 4));
            if (!servers.back()->running()) {
                state.SkipWithError("quorvel-server did not start");
                return;
            }
        }
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> failed{0};
        std::vector<std::vector<double>> latencies(clients);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                const ServeProcess& server = *servers[c % servers.size()];
                const auto id = static_cast<std::uint32_t>(1000 + c);
                for (std::size_t n = next++; n < total; n = next++) {
                    // A log of its own for every exchange: new records to store, as in the field.
                    const auto time = static_cast<std::uint32_t>(1'800'000'000 + n * 100000);
                    const std::string request =
                        clientRequest("127.0.0.1", requestStream({.id = id}, logOf(logBytes, time, id)));
                    const auto sent = std::chrono::steady_clock::now();
                    LoopbackClient client(server.port());
                    const bool ok =
                        client.connected() && client.send(request) &&
                        client.receive(kPatience).find("\r\nReturnCode: 0\r\n") != std::string::npos;
                    latencies[c].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                            .count());
                    if (!ok)
                        ++failed;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<double> all;
        for (const auto& list : latencies)
            all.insert(all.end(), list.begin(), list.end());
        std::sort(all.begin(), all.end());
        std::int64_t memory = 0;
        for (const auto& server : servers)
            memory += peakMemoryKiB(server->pid());
        state.SetIterationTime(seconds);
        state.counters["exchanges_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["p50_ms"] = all[all.size() / 2];
        state.counters["p99_ms"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
        state.counters["server_MiB"] = static_cast<double>(memory) / 1024.0;
        state.counters["failed"] = static_cast<double>(failed.load());
        state.counters["exchanges"] = static_cast<double>(all.size());
    }
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (const auto& [engine, processes] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{1, 4}}) {
        for (const int logKiB : {4, 1024}) {
            for (const int clients : {1, 50, 500})
                b->Args({engine, processes, logKiB, clients});
        }
    }
}

BENCHMARK(ServerLoad)
    ->ArgNames({"engine", "processes", "logKiB", "clients"})
    ->Apply(Arguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::server::testing
BENCHMARK_MAIN();
