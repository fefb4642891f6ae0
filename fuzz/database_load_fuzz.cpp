// Arbitrary bytes loaded as "db.dat", then every query asked of whatever loads. The first input byte picks
// the mode: odd values re-sign the header and directory checksums first, so that mutations get past the
// integrity checks into the tables and the queries; even values load the bytes exactly as they are.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "database/catalogue_extract.h"
#include "database/catalogue_json.h"
#include "database/code_database.h"
#include "database/database_format.h"
#include "database/picture.h"
#include "database/records.h"

using namespace quorvel;

namespace {

// The process id keeps fuzzing processes that run side by side from overwriting each other's file.
const std::string& inputPath() {
    static const std::string path = "/tmp/quorvel_fuzz_db_" + std::to_string(::getpid()) + ".dat";
    return path;
}

// Results are dropped, because the aim is to reach the code under a sanitizer, not to check
// answers. It also runs after a failed load, so each query has to cope with whatever state load
// leaves behind.
void queryEverything(CodeDatabase& db) {
    db.brandList();
    db.deviceTypeBoxes();
    for (const char16_t* brand : {u"", u"A", u"AB [C]"}) {
        for (const char16_t* model : {u"", u"1", u"X-1"}) {
            for (const SearchRow& row : db.search(0, brand, model, 50)) {
                db.modelNames(row.modelId);
                db.keyAssignmentDocument(row.modelId);
            }
        }
    }
    db.search(0x3, u"", u"", 9999);
    // The count comes from the loaded file, so it is capped to keep a single input from taking too
    // long; remotes and messages are capped at 16 for the same reason.
    const std::uint32_t models = std::min<std::uint32_t>(db.count(slot::kModels), 64);
    for (std::uint32_t i = 0; i < models; ++i) {
        const ModelRecord model = ModelRecord::read(db.record(slot::kModels, i));
        db.modelNames(model.modelId);
        db.brandDisplay(model.brandId);
        db.directCodeModule(model.modelId, 1);
        db.codeModules(model.modelId, 1, 2);
        db.codeModules(model.modelId, 2, 0);
    }
    ModuleBuffer buffer;
    const std::uint32_t remotes = std::min<std::uint32_t>(db.count(slot::kRemotes), 16);
    for (std::uint32_t i = 0; i < remotes; ++i) {
        const RemoteModelRecord remote = RemoteModelRecord::read(db.record(slot::kRemotes, i));
        db.remoteInfo(remote.remoteId, true, true);
        db.remoteKeyCount(remote.remoteId);
        db.remoteBuildParameters(remote.remoteId);
        db.baseBlock(remote.remoteId, buffer);
        db.commonBlock(remote.remoteId, buffer);
        // Uses a field of the record as the module id, so the input itself chooses what is looked
        // up in the second store.
        db.module(ModuleStore::second, remote.layoutOffset, buffer);
    }
    // Mixes the two ends of the id range with small numbers that a database may well hold.
    for (std::uint32_t id : {0u, 1u, 1001u, 2000u, 0xFFFFFFFFu}) {
        db.module(ModuleStore::first, id, buffer);
        db.moduleExists(ModuleStore::second, id);
    }
    const std::uint32_t messages = std::min<std::uint32_t>(db.count(slot::kMessages), 16);
    for (std::uint32_t i = 0; i < messages; ++i) {
        const MessageRecord message = MessageRecord::read(db.record(slot::kMessages, i));
        // The picture reference is read from the file and may lead to no blob, so only one that
        // was found is unpacked.
        if (const auto blob = db.heapBlob(message.picture)) {
            Picture picture;
            unpackPicture(*blob, picture);
        }
    }
    db.nextMessage(0, 0, 1000);
    db.nextMessage(0xFFFFFFFF, 0xFFFFFFFF, 0);
    for (std::uint32_t index : {0u, 1u, 0xFFFFu, 0xFFFFFFFFu})
        db.string(index);

    Catalogue catalogue;
    std::string detail;
    // The JSON step runs only on a complete extraction; a failed one may leave the catalogue
    // partly filled.
    if (extractCatalogue(db, catalogue, detail) == kSuccess)
        catalogueToJson(catalogue).dump();
}

void resign(std::vector<std::uint8_t>& bytes) {
    // Too short for a header, so there is no checksum to set and the bytes are loaded as they are.
    if (bytes.size() < kHeaderSize)
        return;
    FileHeader header = decodeHeader(std::span<const std::uint8_t, kHeaderSize>(bytes.data(), kHeaderSize));
    // The cap limits only how many bytes are summed. The header keeps its mutated tableCount and
    // is signed with it, so the loader still meets counts above kMaxTables. Widening to size_t
    // comes before the multiplication.
    const std::size_t directory = std::size_t{std::min(header.tableCount, kMaxTables)} * kDirectoryEntrySize;
    // When the directory is cut short its old checksum stays, but the header is signed all the
    // same.
    if (bytes.size() >= kHeaderSize + directory) {
        header.directoryChecksum = computeDirectoryChecksum({bytes.data() + kHeaderSize, directory});
    }
    header.headerChecksum = computeHeaderChecksum(header);
    encodeHeader(header, std::span<std::uint8_t, kHeaderSize>(bytes.data(), kHeaderSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Kept between inputs, so each load also replaces what an earlier input left, including a bad
    // file after a good one.
    static CodeDatabase db;
    if (size == 0)
        return 0;
    // The mode byte is not part of the file; an input of one byte gives an empty file.
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1)
        resign(bytes);
    std::FILE* file = std::fopen(inputPath().c_str(), "wb");
    // Without this return, the file of an earlier input could be loaded in place of this one.
    if (!file)
        return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    db.load(inputPath());
    queryEverything(db);
    return 0;
}
