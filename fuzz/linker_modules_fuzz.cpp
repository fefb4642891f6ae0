// Arbitrary module contents for the readers, the linker and whole builds: the input is split at "|#|" into
// a common module, a transmit module, a layout module, a block and a code block.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_table.h"
#include "database/catalogue.h"
#include "database/code_database.h"
#include "database/database_writer.h"
#include "linker/layout_compression.h"
#include "linker/linker.h"
#include "linker/module_json.h"
#include "linker/remote_image.h"

namespace {

using namespace quorvel;
using Bytes = std::vector<std::uint8_t>;

// Gives exactly five pieces whatever the input: "ab|#|cd" becomes "ab", "cd" and three empty ones.
// Only the first four separators split, so a fifth stays inside the last piece.
std::vector<Bytes> split(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> pieces(1);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (pieces.size() < 5) {
        const std::size_t next = text.find("|#|", at);
        if (next == std::string_view::npos)
            break;
        pieces.back().assign(data + at, data + next);
        pieces.emplace_back();
        at = next + 3;
    }
    pieces.back().assign(data + at, data + size);
    for (Bytes& piece : pieces) {
        // Longer pieces are cut to what a ModuleBuffer can hold.
        if (piece.size() > ModuleBuffer::kCapacity)
            piece.resize(ModuleBuffer::kCapacity);
    }
    // Adds empty pieces for missing separators, so that callers may index 0 to 4 without a check.
    pieces.resize(5);
    return pieces;
}

// Feeds the pieces to the linker without a database in between, so contents that the database path
// turns down are still tried. The linker is reused for every input and therefore has to be reset
// first.
void linkDirectly(const std::vector<Bytes>& pieces) {
    static auto linker = std::make_unique<Linker>();
    linker->reset();
    if (linker->addModule(pieces[0]) == kSuccess && linker->startSection(kAttrRel, 0xFFFF) == kSuccess) {
        linker->addModule(pieces[1]);
    }
    // Runs even when a module was refused, which also tries linking from a partly filled state.
    linker->link();
    // The buffer has exactly the capacity promised for this input length, so a sanitizer would
    // report any write beyond it.
    Bytes out(compressedLayoutCapacity(pieces[2].size()));
    compressLayout(pieces[2], out);
    for (const Bytes& piece : pieces) {
        Bytes again;
        std::string detail;
        // Only a piece that has a JSON form is turned back into bytes. The result is not compared
        // with the original.
        if (const auto form = moduleToJson(piece))
            moduleFromJson(*form, again, detail);
    }
}

// The records are fixed and only the module contents come from the input, so mutations go into the
// modules rather than into ids that must match.
void buildFromDatabase(const std::vector<Bytes>& pieces) {
    Catalogue catalogue;
    catalogue.date = 1;
    catalogue.brands.push_back({1, std::nullopt, u"B"});
    catalogue.deviceTypes.push_back({1, u"T"});
    catalogue.models = {{101, 1, 1, 1, u"M", 0}, {102, 1, 1, 2, u"M", 0}};
    // The first code names one module of the first store and the second names two, so builds with
    // both models meet either case.
    catalogue.codes = {{1, 5, {20, 0, 0, 0}, 500, 0}, {2, 5, {20, 21, 0, 0}, 500, 0}};
    // The remotes differ only in their id and in sharedLayout, which is set for 0x11 alone.
    for (const auto& [remoteId, keys, shared] :
         {std::tuple{0x10u, 2u, 0u}, std::tuple{0x11u, 2u, 1u}, std::tuple{kSplitRegionRemoteId, 2u, 0u}}) {
        CatalogueRemote remote;
        remote.remoteId = remoteId;
        remote.family = 5;
        remote.keys.assign(keys, u"K");
        remote.baseBlock = 30;
        remote.commonBlock = 30;
        remote.commonModule = 10;
        remote.sharedLayout = shared;
        catalogue.remotes.push_back(remote);
    }
    // Modules 20 and 21 hold the same bytes under two ids, so the same contents can be brought in
    // twice in one build.
    catalogue.firstModules = {{10, pieces[0]}, {20, pieces[1]}, {21, pieces[1]}, {30, pieces[3]}};
    catalogue.secondModules = {{500, pieces[2]}, {1, pieces[4]}, {2, pieces[4]}};

    static const std::string path = "/tmp/quorvel_linker_fuzz_" + std::to_string(getpid()) + ".dat";
    std::string detail;
    // A catalogue the writer refuses ends the run here, before an older file at this path could be
    // loaded.
    if (DatabaseWriter(1).write(catalogue, path, detail) != kSuccess)
        return;
    static auto database = std::make_unique<CodeDatabase>();
    static TextTable texts;
    if (database->load(path) != kSuccess)
        return;
    auto image = std::make_unique<RemoteImage>(*database, texts);
    LinkedImage linked;
    for (const std::uint32_t remote : {0x10u, 0x11u}) {
        image->buildLinkedImage(
            remote, {101, 102, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
            linked);
        // Sums the range given in `linked` without looking at the build's result, so the range
        // left by a failed build is tried as well.
        image->g1BlockSum(linked.imageFirst, linked.imageLast);
    }
    BlockLoad block;
    image->loadBlock(BlockKind::base, 0x10, block);
    image->loadBlock(BlockKind::common, 0x10, block);
    // 0x7F00 and 0x7FFA lie 256 and 6 below 0x8000, while the others are at the low end, so code
    // blocks are placed close to both limits.
    std::array<std::uint32_t, kDeviceKeys> starts{0x7F00, 0x10, 0, 0x7FFA, 0, 0, 0, 0};
    DirectImage direct;
    image->buildDirectImage(
        kSplitRegionRemoteId,
        {101, 102, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, starts, direct);
    // Uses the same image after the direct build, whether or not that succeeded.
    image->complementSum(0, 0x8000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Bytes> pieces = split(data, size);
    linkDirectly(pieces);
    buildFromDatabase(pieces);
    return 0;
}
