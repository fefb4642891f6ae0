// Loading "db.dat" (the sample catalogue at 30,000, 300,000 and 2,000,000 models) with one, four and as many
// threads as the load picks, into a new database and into one already loaded, against one bare serial
// inflation of the same streams from memory; the least a load must do on one thread; and the memory a load
// takes beyond the tables and lookups it leaves.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "bench/database_bench_catalogue.h"
#include "database/database_format.h"
#include "database/page_advice.h"

// Every heap allocation of the process (zlib's and the threads' too) goes through these, which keep the
// bytes held and their peak since the last reset.
namespace {
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void* counted(void* p) {
    if (p) {
        const std::int64_t now = liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
        std::int64_t peak = peakBytes.load();
        while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}
void* uncounted(void* p) {
    if (p)
        liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    return counted(__libc_malloc(size));
}
void* calloc(std::size_t n, std::size_t size) {
    return counted(__libc_calloc(n, size));
}
void* realloc(void* p, std::size_t size) {
    uncounted(p);
    return counted(__libc_realloc(p, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
    *p = counted(__libc_memalign(alignment, size));
    return *p ? 0 : ENOMEM;
}
void free(void* p) {
    __libc_free(uncounted(p));
}
}

namespace quorvel {
namespace {

using bench::kSampleSizes;
using bench::seconds;

struct Stream {
    std::size_t offset;
    std::uint32_t compressed;
    std::uint64_t expected;
};

// Every stream of a file, read from its directory, with the bytes each inflates to.
struct FileStreams {
    std::vector<std::uint8_t> bytes;
    std::vector<Stream> streams;
    std::uint64_t uncompressed = 0;
};

FileStreams readStreams(const std::string& path) {
    FileStreams s;
    std::ifstream in(path, std::ios::binary);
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
}

// zlib alone, one stream after the other: every stream inflated from memory into buffers that exist.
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

// The same with libdeflate, one stream after the other: the floor of a load on one thread.
void libdeflateAll(const FileStreams& s, std::vector<std::vector<std::uint8_t>>& outputs) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (std::size_t i = 0; i < s.streams.size(); ++i) {
        if (libdeflate_zlib_decompress(d, s.bytes.data() + s.streams[i].offset, s.streams[i].compressed,
                                       outputs[i].data(), outputs[i].size(), nullptr) != LIBDEFLATE_SUCCESS)
            std::abort();
    }
    libdeflate_free_decompressor(d);
}

struct Sample {
    std::string path;
    FileStreams streams;
    std::vector<std::vector<std::uint8_t>> outputs;
};

const Sample* sample(std::uint32_t models, std::string& note) {
    static std::map<std::uint32_t, std::unique_ptr<Sample>> made;
    if (const auto found = made.find(models); found != made.end())
        return found->second.get();
    const std::string path = bench::samplePath(models, note);
    if (path.empty())
        return nullptr;
    auto s = std::make_unique<Sample>();
    s->path = path;
    s->streams = readStreams(path);
    for (const Stream& stream : s->streams.streams)
        s->outputs.emplace_back(stream.expected);
    return (made[models] = std::move(s)).get();
}

// The sample of the benchmark's first argument, or none with the benchmark skipped.
const Sample* sampleOf(benchmark::State& state) {
    std::string note;
    const Sample* s = sample(kSampleSizes[state.range(0)], note);
    if (!s)
        state.SkipWithError(note.c_str());
    return s;
}

void BM_BareSerialInflate(benchmark::State& state) {
    const Sample* s = sampleOf(state);
    if (!s)
        return;
    auto outputs = s->outputs;
    for (auto _ : state)
        inflateAll(s->streams, outputs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->streams.uncompressed));
}
BENCHMARK(BM_BareSerialInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

std::unique_ptr<CodeDatabase> loadingDatabase(std::size_t threads) {
    auto db = std::make_unique<CodeDatabase>();
    // The text index is built after a load, apart from it.
    db->setTextIndex(TextIndexUse::never);
    db->setLoadThreads(threads);
    return db;
}

// A load and the bare serial inflations in turns; arguments: size, load threads (0: every hardware thread),
// and whether each load goes into a new database (1) or into the one the last load filled (0).
void BM_LoadOverSerialInflate(benchmark::State& state) {
    const Sample* s = sampleOf(state);
    if (!s)
        return;
    auto outputs = s->outputs;
    const auto threads = static_cast<std::size_t>(state.range(1));
    const bool fresh = state.range(2) != 0;
    std::unique_ptr<CodeDatabase> loading = loadingDatabase(threads);
    double loadTime = 0;
    double inflateTime = 0;
    double libdeflateTime = 0;
    for (auto _ : state) {
        // Made and freed outside the timed part.
        std::unique_ptr<CodeDatabase> previous;
        if (fresh)
            previous = std::exchange(loading, loadingDatabase(threads));
        CodeDatabase& db = *loading;
        const auto start = std::chrono::steady_clock::now();
        libdeflateAll(s->streams, outputs);
        const auto t0 = std::chrono::steady_clock::now();
        inflateAll(s->streams, outputs);
        const auto t1 = std::chrono::steady_clock::now();
        libdeflateTime += seconds(t0 - start);
        if (db.load(s->path) != kSuccess)
            return state.SkipWithError("the load failed");
        const auto t2 = std::chrono::steady_clock::now();
        inflateTime += seconds(t1 - t0);
        loadTime += seconds(t2 - t1);
        state.SetIterationTime(seconds(t2 - t1));
    }
    state.counters["loadOverInflate"] = loadTime / inflateTime;
    state.counters["loadOverLibdeflate"] = loadTime / libdeflateTime;
    state.counters["inflateMs"] = inflateTime / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_LoadOverSerialInflate)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 0}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What any load must at least do on one thread, beside the bare serial inflations in turns: take fresh
// memory of the sizes a load keeps (each stream's table as the load sizes it, and the lookups' bytes in one
// piece) in the cheapest way the load knows, inflate every stream into it with libdeflate and write every
// byte of the lookups once.
void BM_OneThreadLoadFloor(benchmark::State& state) {
    const Sample* s = sampleOf(state);
    if (!s)
        return;
    auto outputs = s->outputs;
    std::uint64_t lookupBytes = 0;
    {
        const std::unique_ptr<CodeDatabase> db = loadingDatabase(1);
        if (db->load(s->path) != kSuccess)
            return state.SkipWithError("the load failed");
        lookupBytes = db->heldBytes();
        for (std::uint32_t slot = 0; slot < kMaxTables; ++slot)
            lookupBytes -= db->table(slot).memoryBytes();
    }
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    double floorTime = 0;
    double inflateTime = 0;
    double libdeflateTime = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<std::uint8_t[]>> kept;
        const auto start = std::chrono::steady_clock::now();
        libdeflateAll(s->streams, outputs);
        const auto t0 = std::chrono::steady_clock::now();
        inflateAll(s->streams, outputs);
        const auto t1 = std::chrono::steady_clock::now();
        for (const Stream& stream : s->streams.streams) {
            kept.emplace_back(new std::uint8_t[stream.expected]);
            adviseHugePages(kept.back().get(), stream.expected);
            populateForWriting(kept.back().get(), stream.expected);
            if (libdeflate_zlib_decompress(d, s->streams.bytes.data() + stream.offset, stream.compressed,
                                           kept.back().get(), stream.expected, nullptr) != LIBDEFLATE_SUCCESS)
                std::abort();
        }
        kept.emplace_back(new std::uint8_t[lookupBytes]);
        adviseHugePages(kept.back().get(), lookupBytes);
        populateForWriting(kept.back().get(), lookupBytes);
        std::memset(kept.back().get(), 1, lookupBytes);
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        libdeflateTime += seconds(t0 - start);
        inflateTime += seconds(t1 - t0);
        floorTime += seconds(t2 - t1);
        state.SetIterationTime(seconds(t2 - t1));
    }
    libdeflate_free_decompressor(d);
    state.counters["floorOverInflate"] = floorTime / inflateTime;
    state.counters["floorOverLibdeflate"] = floorTime / libdeflateTime;
    state.counters["inflateMs"] = inflateTime / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_OneThreadLoadFloor)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak heap memory while a fresh database loads, over what the load leaves: the tables and the lookups
// built from them. Arguments: size, load threads (0: as the load picks them).
void BM_LoadPeakMemory(benchmark::State& state) {
    std::string note;
    const std::string path = bench::samplePath(kSampleSizes[state.range(0)], note);
    if (path.empty())
        return state.SkipWithError(note.c_str());
    double peak = 0;
    double kept = 0;
    double tables = 0;
    double lookups = 0;
    for (auto _ : state) {
        const std::int64_t before = liveBytes.load();
        peakBytes = before;
        {
            CodeDatabase db;
            db.setTextIndex(TextIndexUse::never);
            db.setLoadThreads(static_cast<std::size_t>(state.range(1)));
            if (db.load(path) != kSuccess)
                return state.SkipWithError("the load failed");
            peak = static_cast<double>(peakBytes.load() - before);
            kept = static_cast<double>(liveBytes.load() - before);
            tables = 0;
            for (std::uint32_t slot = 0; slot < kMaxTables; ++slot) {
                tables += static_cast<double>(db.table(slot).capacityBytes());
                for (std::uint32_t j = 0; j < kMaxIndexArrays; ++j)
                    tables += static_cast<double>(db.indexArray(slot, j).size_bytes());
            }
            lookups = static_cast<double>(db.lookupBytes());
        }
    }
    constexpr double kMiB = 1 << 20;
    state.counters["peakMiB"] = peak / kMiB;
    state.counters["keptMiB"] = kept / kMiB;
    state.counters["tablesMiB"] = tables / kMiB;
    state.counters["lookupsMiB"] = lookups / kMiB;
    state.counters["peakOverKeptMiB"] = (peak - kept) / kMiB;
}
BENCHMARK(BM_LoadPeakMemory)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
