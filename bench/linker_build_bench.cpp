// Builds eight-key G1 user images with sixteen transmit modules, with one layout per key and with a shared
// layout, and counts the heap allocations made while building (there must be none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "core/text_table.h"
#include "database/catalogue.h"
#include "database/code_database.h"
#include "database/database_writer.h"
#include "linker/module_encoding.h"
#include "linker/remote_image.h"

namespace {

// Replaces the global allocation operators with counting ones and uses them to measure
// RemoteImage::buildLinkedImage. Fixture encodes common, transmit and layout modules, writes them
// as a catalogue to a temporary file and loads that into a CodeDatabase. buildLinked makes one
// build as a check, then reads the counter before and after the timed loop and fails the benchmark
// if it moved. Both benchmarks share one fixture and differ only in the remote ID they pass.
std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    // Relaxed order is enough, as the counter is only a tally and guards no other data.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // The array form adds nothing to the counter itself; the scalar form it calls counts the
    // request once.
    return operator new(size);
}
// Reports failure by returning null instead of throwing, and counts the request either way.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Each delete form must use free, because the replaced new forms take their memory from malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace quorvel {
namespace {

constexpr std::uint32_t kSeparateRemote = 0x1000;
constexpr std::uint32_t kSharedRemote = 0x1001;
constexpr std::uint32_t kFamily = 3;

SymbolRecord symbol(std::uint16_t attributes, std::uint16_t section, std::uint16_t value,
                    const std::string& name) {
    SymbolRecord record;
    record.attributes = attributes;
    record.section = section;
    record.value = value;
    record.setName(name);
    return record;
}

std::vector<std::uint8_t> encoded(const ObjectModule& module) {
    std::vector<std::uint8_t> bytes;
    encodeObjectModule(module, bytes);
    return bytes;
}

// The common module refers to every generated name, as a remote's program does.
std::vector<std::uint8_t> commonModule() {
    ObjectModule module;
    // The 1200 bytes leave ample room for the relocations below: 2 + 16 + 32 names give 50 words,
    // at offsets 2 to 100.
    module.section = ObjectSection{kAttrAbs | kAttrRom, 0x0800, std::vector<std::uint8_t>(1200, 0x3C), {}};
    std::vector<std::string> names{"MASK_MEMO", "MASK_SHIFT"};
    // Numbers are padded to two digits, giving Tx01 to Tx09 and then Tx10 to Tx16.
    for (int i = 1; i <= 16; ++i)
        names.push_back((i < 10 ? "Tx0" : "Tx") + std::to_string(i));
    for (int i = 1; i <= 8; ++i) {
        names.push_back("Layout0" + std::to_string(i));
        names.push_back("Macro0" + std::to_string(i));
        names.push_back("Model" + std::to_string(i) + "H");
        names.push_back("Model" + std::to_string(i) + "L");
    }
    for (const std::string& name : names) {
        // Taken before the symbol is added, so it is the index that symbol will get and the
        // relocation points at the right entry.
        const auto index = static_cast<std::uint16_t>(module.symbols.size());
        module.section->relocations.push_back(
            {static_cast<std::uint16_t>(2 + 2 * index), kRelocWord, kTargetSym, index, 0});
        module.symbols.push_back(symbol(kAttrExt, kNoSection, 0, name));
    }
    return encoded(module);
}

// A transmit module of 300 bytes with local jumps and references to the common module's data.
std::vector<std::uint8_t> transmitModule(std::uint32_t id) {
    ObjectModule module;
    module.symbols = {symbol(kAttrRel | kAttrPub | kAttrRom, 0, 0, "Send" + std::to_string(id))};
    module.section = ObjectSection{
        kAttrRel | kAttrRom, 0, std::vector<std::uint8_t>(300, static_cast<std::uint8_t>(id)), {}};
    // The words lie ten bytes apart, at offsets 0 to 230, so they neither overlap each other nor
    // reach the one at 250.
    for (std::uint16_t r = 0; r < 24; ++r) {
        module.section->relocations.push_back({static_cast<std::uint16_t>(10 * r), kRelocWordReversed,
                                               kTargetCur, 0, static_cast<std::uint16_t>(r)});
    }
    module.section->relocations.push_back({250, kRelocWord, kTargetSec, 0, 0x10});
    return encoded(module);
}

// Fills the four planes with one entry per key, so they have equal length. The seed changes only
// the second half of plane 1 and the flags: with seed 1 and 48 keys, entries 0 to 23 are 0xFF and
// entry 24 is 25. In plane 0 every fifth entry is 0x9F, while entry 1 is 0x11.
std::vector<std::uint8_t> layoutModule(std::uint32_t seed, std::size_t keys) {
    LayoutModule layout;
    for (std::size_t k = 0; k < keys; ++k) {
        layout.planes[0].push_back(k % 5 == 0 ? 0x9F : static_cast<std::uint8_t>(((k & 7) << 4) | (k % 2)));
        layout.planes[1].push_back(static_cast<std::uint8_t>(k < keys / 2 ? 0xFF : seed + k));
        layout.planes[2].push_back(static_cast<std::uint8_t>(k));
        layout.planes[3].push_back(static_cast<std::uint8_t>(k / 8));
    }
    layout.flags = seed % 2;
    std::vector<std::uint8_t> bytes;
    encodeLayoutModule(layout, bytes);
    return bytes;
}

// Sets up everything in its constructor and leaves ready false if writing or loading fails. The
// image is built from database and texts, which are declared before it and so are destroyed after
// it.
struct Fixture {
    TextTable texts;
    CodeDatabase database;
    std::unique_ptr<RemoteImage> image;
    ModelIds models{};
    bool ready = false;

    Fixture() {
        Catalogue catalogue;
        catalogue.date = 20261218;
        catalogue.brands.push_back({1, std::nullopt, u"BRAND"});
        catalogue.deviceTypes.push_back({1, u"TV"});
        // Each pass adds a model, its code, two transmit modules and two layouts. For c = 1 these
        // are model 101, code 1, modules 22 and 23, and layouts 501 and 601. Over eight passes the
        // transmit modules run from 22 to 37, sixteen different IDs that stay clear of the common
        // module's 10.
        for (std::uint32_t c = 1; c <= 8; ++c) {
            catalogue.models.push_back({100 + c, 1, 1, c, u"MODEL", 0});
            catalogue.codes.push_back({c, kFamily, {20 + 2 * c, 21 + 2 * c, 0, 0}, 500 + c, 0});
            catalogue.firstModules.push_back({20 + 2 * c, transmitModule(20 + 2 * c)});
            catalogue.firstModules.push_back({21 + 2 * c, transmitModule(21 + 2 * c)});
            catalogue.secondModules.push_back({500 + c, layoutModule(c, 48)});
            catalogue.secondModules.push_back({600 + c, layoutModule(c, 29)});
        }
        catalogue.firstModules.push_back({10, commonModule()});
        // The second remote's offset of 100 is the distance from the 48-key layouts at 501 to 508
        // to the 29-key ones at 601 to 608.
        for (const auto& [remoteId, offset, shared] :
             {std::tuple{kSeparateRemote, 0u, 0u}, std::tuple{kSharedRemote, 100u, 1u}}) {
            CatalogueRemote remote;
            remote.remoteId = remoteId;
            remote.family = kFamily;
            remote.layoutOffset = offset;
            remote.name = u"REMOTE";
            remote.keys.assign(8, u"KEY");
            remote.commonModule = 10;
            remote.sharedLayout = shared;
            catalogue.remotes.push_back(remote);
        }
        const std::string path =
            (std::filesystem::temp_directory_path() / "quorvel_linker_bench.dat").string();
        std::string detail;
        // Both calls return nonzero on failure, and load is not tried when the write has failed.
        if (DatabaseWriter().write(catalogue, path, detail) || database.load(path))
            return;
        std::filesystem::remove(path);
        image = std::make_unique<RemoteImage>(database, texts);
        // These are the IDs 100 + c given to the catalogue's models above, one for each of the
        // eight keys.
        for (std::uint32_t i = 0; i < 8; ++i)
            models[i] = 101 + i;
        ready = true;
    }
};

void buildLinked(benchmark::State& state, std::uint32_t remoteId) {
    // Made on the first call and kept, so the second benchmark reuses the loaded database and the
    // same image object.
    static Fixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("the benchmark catalogue could not be written or loaded");
        return;
    }
    LinkedImage linked;
    // This build runs before the counter is read, so whatever a first build allocates is not held
    // against the loop. A nonzero module in the last slot is the sign that the transmit slots are
    // in use to the end.
    if (fixture.image->buildLinkedImage(remoteId, fixture.models, linked) != kSuccess ||
        fixture.image->transmitModule(kTransmitSlots - 1) == 0) {
        state.SkipWithError("the build failed or did not use sixteen transmit modules");
        return;
    }
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        const ErrorCode result = fixture.image->buildLinkedImage(remoteId, fixture.models, linked);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(linked);
    }
    // Read before the counters are filled in, because adding entries to that map allocates too.
    const std::size_t made = allocations.load() - before;
    state.counters["allocations"] = static_cast<double>(made);
    // imageLast is inclusive, hence the + 1: an image from 0x0800 to 0x0FFF has 2048 bytes.
    state.counters["imageBytes"] = linked.imageLast - linked.imageFirst + 1;
    state.counters["transmitModules"] = 16;
    if (made != 0)
        state.SkipWithError("a build allocated heap memory");
}

void BM_LinkedImageSeparateLayouts(benchmark::State& state) {
    buildLinked(state, kSeparateRemote);
}
void BM_LinkedImageSharedLayout(benchmark::State& state) {
    buildLinked(state, kSharedRemote);
}

BENCHMARK(BM_LinkedImageSeparateLayouts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkedImageSharedLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
