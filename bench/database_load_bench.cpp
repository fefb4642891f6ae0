// Loading "db.dat" against the bare inflation of the same streams, and the memory a load takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "bench/database_bench_catalogue.h"
#include "database/code_database.h"
#include "database/database_format.h"

namespace {

// Bytes held through operator new, and their peak since the last reset.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* countedNew(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    const std::size_t now = liveBytes += malloc_usable_size(p);
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void countedDelete(void* p) noexcept {
    if (!p)
        return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return countedNew(size);
}
void* operator new[](std::size_t size) {
    return countedNew(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    countedDelete(p);
}
void operator delete[](void* p) noexcept {
    countedDelete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedDelete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedDelete(p);
}

namespace quorvel {
namespace {

struct Stream {
    std::size_t offset;
    std::uint32_t compressed;
    std::uint64_t expected;
};

// Every stream of the file, read from its directory, with the bytes each inflates to.
struct FileStreams {
    std::vector<std::uint8_t> bytes;
    std::vector<Stream> streams;
    std::uint64_t uncompressed = 0;
};

const FileStreams& fileStreams() {
    static const FileStreams streams = [] {
        FileStreams s;
        std::ifstream in(bench::benchDatabasePath(), std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const FileHeader header =
            decodeHeader(std::span<const std::uint8_t, kHeaderSize>(s.bytes.data(), kHeaderSize));
        for (std::uint32_t slot = 0; slot < header.tableCount; ++slot) {
            const DirectoryEntry e = decodeDirectoryEntry(std::span<const std::uint8_t, kDirectoryEntrySize>(
                s.bytes.data() + kHeaderSize + slot * kDirectoryEntrySize, kDirectoryEntrySize));
            if (e.count == 0)
                continue;
            std::size_t offset = e.dataOffset;
            const std::uint64_t data = e.isBlobTable() ? e.byteLength : std::uint64_t{e.count} * e.recordSize;
            s.streams.push_back({offset, e.dataStreamSize, data});
            offset += e.dataStreamSize;
            for (std::uint32_t j = 0; j < e.indexArrayCount; ++j) {
                if (e.indexStreamSizes[j] != 0)
                    s.streams.push_back({offset, e.indexStreamSizes[j], 4ull * e.count});
                offset += e.indexStreamSizes[j];
            }
        }
        for (const Stream& stream : s.streams)
            s.uncompressed += stream.expected;
        return s;
    }();
    return streams;
}

// zlib alone: every stream inflated from memory into buffers that already exist.
void inflateAll(const FileStreams& s, std::vector<std::vector<std::uint8_t>>& outputs) {
    for (std::size_t i = 0; i < s.streams.size(); ++i) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(s.bytes.data() + s.streams[i].offset);
        z.avail_in = s.streams[i].compressed;
        z.next_out = outputs[i].data();
        z.avail_out = static_cast<uInt>(outputs[i].size());
        if (inflate(&z, Z_NO_FLUSH) != Z_STREAM_END)
            std::abort();
        inflateEnd(&z);
    }
}

std::vector<std::vector<std::uint8_t>> outputBuffers(const FileStreams& s) {
    std::vector<std::vector<std::uint8_t>> outputs;
    for (const Stream& stream : s.streams)
        outputs.emplace_back(stream.expected);
    return outputs;
}

void BM_BareInflate(benchmark::State& state) {
    const FileStreams& s = fileStreams();
    auto outputs = outputBuffers(s);
    for (auto _ : state)
        inflateAll(s, outputs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.uncompressed));
}
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    const std::string& path = bench::benchDatabasePath();
    ExchangeBuffer scratch;
    scratch.data();
    CodeDatabase db;
    for (auto _ : state) {
        if (db.load(path, scratch) != kSuccess)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileStreams().uncompressed));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// Both in turns in one run, so that the ratio compares like with like.
void BM_LoadOverInflate(benchmark::State& state) {
    const FileStreams& s = fileStreams();
    auto outputs = outputBuffers(s);
    const std::string& path = bench::benchDatabasePath();
    ExchangeBuffer scratch;
    scratch.data();
    CodeDatabase db;
    double loadSeconds = 0;
    double inflateSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        inflateAll(s, outputs);
        const auto middle = std::chrono::steady_clock::now();
        db.load(path, scratch);
        const auto end = std::chrono::steady_clock::now();
        inflateSeconds += std::chrono::duration<double>(middle - start).count();
        loadSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["loadOverInflate"] = loadSeconds / inflateSeconds;
}
BENCHMARK(BM_LoadOverInflate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Peak bytes held while a fresh database (and its scratch buffer) loads, against the tables' size plus
// the 32 MiB scratch buffer.
void BM_LoadPeakMemory(benchmark::State& state) {
    const std::string& path = bench::benchDatabasePath();
    double ratio = 0;
    std::size_t peak = 0;
    std::uint64_t tables = 0;
    for (auto _ : state) {
        const std::size_t before = liveBytes.load();
        peakBytes = before;
        {
            ExchangeBuffer scratch;
            CodeDatabase db;
            db.load(path, scratch);
            peak = peakBytes.load() - before;
            tables = 0;
            for (std::uint32_t slot = 0; slot < kMaxTables; ++slot) {
                tables += db.table(slot).contentSize();
                for (std::uint32_t j = 0; j < kMaxIndexArrays; ++j)
                    tables += db.indexArray(slot, j).size_bytes();
            }
        }
        ratio = static_cast<double>(peak) / static_cast<double>(tables + ExchangeBuffer::kSize);
    }
    state.counters["peakMiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["tablesMiB"] = static_cast<double>(tables) / (1 << 20);
    state.counters["peakOverTablesAndScratch"] = ratio;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
