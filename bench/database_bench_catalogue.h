#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/catalogue.h"
#include "database/code_database.h"
#include "database/database_writer.h"
#include "simulator/sample_catalogue.h"

namespace quorvel::bench {

inline constexpr std::size_t kBenchBrands = 3000;
inline constexpr std::size_t kBenchModels = 300000;

// A catalogue shaped like a real one: brands with aliases, model names of letters, digits, blanks, dashes
// and dots, sixteen device types, a few thousand codes. The same seed gives the same catalogue.
inline Catalogue generateCatalogue(std::uint32_t seed = 20261218, std::size_t brandCount = kBenchBrands,
                                   std::size_t modelCount = kBenchModels) {
    std::mt19937 random(seed);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    auto letters = [&](std::size_t n) {
        std::u16string text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(static_cast<char16_t>(u'A' + pick(26)));
        return text;
    };
    auto digits = [&](std::size_t n) {
        std::u16string text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(static_cast<char16_t>(u'0' + pick(10)));
        return text;
    };
    Catalogue c;
    c.date = 1766000000;
    for (std::uint32_t i = 0; i < 16; ++i)
        c.deviceTypes.push_back({1u << i, u"TYPE " + letters(3)});
    for (std::size_t b = 0; b < brandCount; ++b) {
        CatalogueBrand brand{static_cast<std::uint32_t>(1000 + b), std::nullopt, letters(4 + pick(6))};
        if (b > 0 && pick(10) == 0)
            brand.main = static_cast<std::uint32_t>(1000 + pick(static_cast<std::uint32_t>(b)));
        c.brands.push_back(std::move(brand));
    }
    static constexpr char16_t kSeparators[] = {u' ', u'-', u'.', u'/'};
    c.models.reserve(modelCount);
    for (std::size_t m = 0; m < modelCount; ++m) {
        std::u16string name = letters(1 + pick(3)) + kSeparators[pick(4)] + digits(2 + pick(4));
        if (pick(3) == 0)
            name += kSeparators[pick(3)] + letters(1);
        c.models.push_back({static_cast<std::uint32_t>(10 + 3 * m),
                            static_cast<std::uint32_t>(1000 + pick(brandCount)), 1u << pick(16),
                            1 + pick(4000), std::move(name), pick(4) == 0 ? pick(900) + 1 : 0});
    }
    for (std::uint32_t code = 1; code <= 4000; ++code) {
        c.codes.push_back({code, 1, {100 + code % 50, 0, 0, 0}, 5000 + code % 200, pick(5) == 0 ? code : 0});
    }
    c.remotes.push_back({0x11220001, 1, 0, u"BENCH REMOTE", {u"TV", u"SAT"}, 1, 2, 3, 0, 0});
    return c;
}

// Writes the generated catalogue once per process and returns the file's path; the file goes at exit.
inline const std::string& benchDatabasePath() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() /
                          ("quorvel_bench_db_" + std::to_string(::getpid()) + ".dat");
        std::string detail;
        if (DatabaseWriter().write(generateCatalogue(), file.string(), detail) != kSuccess)
            std::abort();
        return file.string();
    }();
    static const bool removedAtExit = std::atexit([] { std::filesystem::remove(benchDatabasePath()); }) == 0;
    (void)removedAtExit;
    return path;
}

// The query kinds the search benchmarks measure over the sample catalogue, each for as many rows as a
// search gives (MaxResult at its largest): a text found nowhere, rare and common texts, one too short for
// three-unit pieces, and the row-heavy ones without a model text.
struct SearchQuery {
    const char* name;
    std::uint32_t types;
    std::u16string_view brand;
    std::u16string_view model;
};
inline constexpr std::int32_t kQueryRows = kMaxSearchRows;
inline constexpr SearchQuery kSearchQueries[] = {
    {"full scan, no match", 0, u"", u"QZQZQZ"},
    {"rare text 1Z1", 0, u"", u"1Z1"},
    {"rare text 00A", 0, u"", u"00A"},
    {"common text 100", 0, u"", u"100"},
    {"short text X1", 0, u"", u"X1"},
    {"brand KE and text X1", 0, u"KE", u"X1"},
    {"no filter", 0, u"", u""},
    {"brand KE", 0, u"KE", u""},
    {"type 4", 4, u"", u""},
};
inline constexpr std::size_t kFullScan = 0;

// Samples taken of a cold variant: each costs an eviction, far longer than most searches.
inline constexpr int kColdSamples = 25;

inline double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Evicts the processor's caches (writes through a buffer several times the size of the last level), for
// the cold variants: called between samples, outside the timed part.
inline void evictCaches() {
    static std::vector<std::uint8_t> buffer(96u << 20);
    for (std::size_t i = 0; i < buffer.size(); i += 64)
        buffer[i] = static_cast<std::uint8_t>(buffer[i] + 1);
    benchmark::ClobberMemory();
}

// How long `work` takes, the caches evicted before when `cold`.
template <typename Work>
double timed(bool cold, Work&& work) {
    if (cold)
        evictCaches();
    const auto start = std::chrono::steady_clock::now();
    work();
    return seconds(std::chrono::steady_clock::now() - start);
}

// The arguments of a benchmark of every query kind at every size (size, query, cold), warm or cold; for
// Apply.
inline void everyQuery(benchmark::internal::Benchmark* b, bool cold) {
    b->ArgsProduct(
         {{0, 1, 2}, benchmark::CreateDenseRange(0, std::size(kSearchQueries) - 1, 1), {cold ? 1 : 0}})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (cold)
        b->Iterations(kColdSamples);
}
inline void everyQueryWarm(benchmark::internal::Benchmark* b) {
    everyQuery(b, false);
}
inline void everyQueryCold(benchmark::internal::Benchmark* b) {
    everyQuery(b, true);
}

// The catalogue sizes the database benchmarks compare: growth is measured from the first to the last.
inline constexpr std::uint32_t kSampleSizes[] = {30000, 300000, 2000000};

// Bytes of memory writing and loading a sample catalogue takes per model, with room to spare.
inline constexpr std::uint64_t kSampleBytesPerModel = 700;

inline std::uint64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:")
            return kib * 1024;
        meminfo.ignore(64, '\n');
    }
    return UINT64_MAX;  // not known: try
}

// The process's resident memory ("VmRSS") or its peak ("VmHWM") in KiB, and a reset of the peak to now.
inline std::uint64_t statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        std::uint64_t kib = 0;
        if (key == field + ":" && status >> kib)
            return kib;
        status.ignore(256, '\n');
    }
    return 0;
}
inline bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// The sample catalogue of `models` models (the one `qvl db sample --models N` writes), written once per
// process into the temporary directory and removed at exit. Empty, with `note` saying why, when the machine
// has not the memory for it.
inline std::string samplePath(std::uint32_t models, std::string& note) {
    static std::map<std::uint32_t, std::string> written;
    if (const auto found = written.find(models); found != written.end())
        return found->second;
    if (availableMemory() < std::uint64_t{models} * kSampleBytesPerModel) {
        note = "skipped: not enough free memory for " + std::to_string(models) + " models";
        return {};
    }
    const auto file =
        std::filesystem::temp_directory_path() /
        ("quorvel_bench_sample_" + std::to_string(models) + "_" + std::to_string(::getpid()) + ".dat");
    std::string detail;
    if (writeSampleCatalogue({models, 1}, file.string(), detail) != kSuccess) {
        note = "the sample catalogue could not be written: " + detail;
        return {};
    }
    if (written.empty())
        std::atexit([] {
            for (const auto& [count, path] : written)
                std::filesystem::remove(path);
        });
    return written[models] = file.string();
}

// The sample catalogue of `models` models, loaded once per process for each use of the text index, which
// is done; nullptr with `note` as samplePath.
inline CodeDatabase* sampleDatabase(std::uint32_t models, std::string& note,
                                    TextIndexUse use = TextIndexUse::whenWorthIt) {
    static std::map<std::pair<std::uint32_t, TextIndexUse>, std::unique_ptr<CodeDatabase>> loaded;
    if (const auto found = loaded.find({models, use}); found != loaded.end())
        return found->second.get();
    const std::string path = samplePath(models, note);
    if (path.empty())
        return nullptr;
    auto db = std::make_unique<CodeDatabase>();
    db->setTextIndex(use);
    if (const ErrorCode error = db->load(path)) {
        note = "the sample catalogue does not load: error " + std::to_string(error);
        return nullptr;
    }
    db->waitForTextIndex();
    return (loaded[{models, use}] = std::move(db)).get();
}

}  // namespace quorvel::bench
