#include <zlib.h>

#include <algorithm>

#include "database/code_database.h"
#include "database/records.h"

namespace quorvel {

namespace {

constexpr std::uint32_t storeSlot(ModuleStore store) {
    return store == ModuleStore::first ? slot::kFirstModules : slot::kSecondModules;
}

// A record claiming more device keys than a remote can have is read as having the most there can be, so
// that no caller indexes past its eight key slots.
std::uint32_t keyCountOf(const RemoteModelRecord& remote) {
    return std::min<std::uint32_t>(remote.deviceKeyCount, kMaxDeviceKeys);
}

struct StoreEntry {
    std::uint32_t length = 0;
    std::span<const std::uint8_t> payload;  // empty when the payload runs past the store's end
    bool found = false;
};

// Walks the entries of a store from its first byte; the first entry with the id wins. The walk ends early
// at an entry whose header does not fit in the store.
StoreEntry findEntry(const BlobArea& store, std::uint32_t moduleId) {
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < store.count; ++i) {
        if (offset > store.bytes.size() || store.bytes.size() - offset < kModuleEntryHeaderSize)
            break;
        const std::uint32_t id = readLe32(&store.bytes[offset]);
        const std::uint32_t length = readLe32(&store.bytes[offset + 4]);
        const std::size_t payload = offset + kModuleEntryHeaderSize;
        const bool fits = length <= store.bytes.size() - payload;
        if (id == moduleId)
            return {length, fits ? store.bytes.subspan(payload, length) : std::span<const std::uint8_t>{},
                    true};
        if (!fits)
            break;
        offset = payload + length;
    }
    return {};
}

}  // namespace

std::span<const std::uint8_t> CodeDatabase::findRemote(std::uint32_t remoteId) const {
    const std::uint32_t n = count(slot::kRemotes);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto bytes = record(slot::kRemotes, i);
        if (bytes.empty())
            break;
        if (RemoteModelRecord::read(bytes).remoteId == remoteId)
            return bytes;
    }
    return {};
}

RemoteInfo CodeDatabase::remoteInfo(std::uint32_t remoteId, bool wantName, bool wantLabels) const {
    RemoteInfo info;
    const auto bytes = findRemote(remoteId);
    if (bytes.empty())
        return info;
    const RemoteModelRecord remote = RemoteModelRecord::read(bytes);
    info.found = true;
    info.reserved = remote.reserved;
    info.keyCount = keyCountOf(remote);
    if (wantName)
        info.name = string(remote.name);
    if (wantLabels) {
        for (std::size_t k = 0; k < kMaxDeviceKeys; ++k)
            info.keyLabels[k] = string(remote.keyLabels[k]);
    }
    return info;
}

std::uint32_t CodeDatabase::remoteKeyCount(std::uint32_t remoteId) const {
    const auto bytes = findRemote(remoteId);
    return bytes.empty() ? kNotFound : keyCountOf(RemoteModelRecord::read(bytes));
}

RemoteBuildParameters CodeDatabase::remoteBuildParameters(std::uint32_t remoteId) const {
    RemoteBuildParameters parameters;
    const auto bytes = findRemote(remoteId);
    if (bytes.empty())
        return parameters;
    const RemoteModelRecord remote = RemoteModelRecord::read(bytes);
    parameters.found = true;
    parameters.familyKey = remote.familyKey;
    parameters.layoutOffset = remote.layoutOffset;
    parameters.keyCount = keyCountOf(remote);
    parameters.commonBlockId = remote.commonBlockId;
    parameters.commonModuleId = remote.commonModuleId;
    parameters.sharedLayout = remote.sharedLayout != 0;
    parameters.special = remoteId == kSpecialRemoteId;
    return parameters;
}

ErrorCode CodeDatabase::baseBlock(std::uint32_t remoteId, ModuleBuffer& buffer) const {
    const auto bytes = findRemote(remoteId);
    if (bytes.empty())
        return kNotFound;
    return module(ModuleStore::first, RemoteModelRecord::read(bytes).baseBlockId, buffer);
}

ErrorCode CodeDatabase::commonBlock(std::uint32_t remoteId, ModuleBuffer& buffer) const {
    const auto bytes = findRemote(remoteId);
    if (bytes.empty())
        return kNotFound;
    return module(ModuleStore::first, RemoteModelRecord::read(bytes).commonBlockId, buffer);
}

CodeModules CodeDatabase::codeModules(std::uint32_t modelId, std::uint32_t familyKey,
                                      std::uint32_t layoutOffset) const {
    CodeModules modules;
    modules.complete = true;
    const std::uint32_t found = modelId == kNotFound ? kNotFound : findModel(modelId);
    if (found == kNotFound) {
        modules.complete = false;
        return modules;
    }
    const std::uint32_t codeNumber = ModelRecord::read(record(slot::kModels, found)).codeNumber;
    const std::uint32_t n = count(slot::kCodes);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto bytes = record(slot::kCodes, i);
        if (bytes.empty())
            break;
        const CodeRecord code = CodeRecord::read(bytes);
        if (code.codeNumber != codeNumber || code.familyKey != familyKey)
            continue;
        modules.result = kSuccess;
        modules.layoutModuleId = code.layoutBase + layoutOffset;
        modules.transmitModuleIds = code.transmitModuleIds;
        // The layout is looked for by its base id; a missing module for the remote's offset shows up when
        // the layout is loaded.
        if (moduleExists(ModuleStore::second, code.layoutBase) != kSuccess)
            modules.complete = false;
        for (const std::uint32_t id : code.transmitModuleIds) {
            if (id != 0 && moduleExists(ModuleStore::first, id) != kSuccess)
                modules.complete = false;
        }
        return modules;
    }
    modules.complete = false;
    return modules;
}

std::uint32_t CodeDatabase::directCodeModule(std::uint32_t modelId, std::uint32_t layoutOffset) const {
    if (modelId == kNotFound)
        return kNotFound;
    const std::uint32_t found = findModel(modelId);
    if (found == kNotFound)
        return kNotFound;
    return ModelRecord::read(record(slot::kModels, found)).codeNumber + layoutOffset;
}

ErrorCode CodeDatabase::moduleExists(ModuleStore store, std::uint32_t moduleId) const {
    return findEntry(blobArea(storeSlot(store)), moduleId).found ? kSuccess : kNotFound;
}

ErrorCode CodeDatabase::module(ModuleStore store, std::uint32_t moduleId, ModuleBuffer& buffer) const {
    const StoreEntry entry = findEntry(blobArea(storeSlot(store)), moduleId);
    if (!entry.found || entry.length > ModuleBuffer::kCapacity)
        return kNotFound;
    // An entry too short to hold its prefix word, or cut off by the end of the store, cannot unpack.
    if (entry.length < kModulePayloadPrefix || entry.payload.size() != entry.length)
        return kDatabaseStreamCorrupt;
    uLongf unpacked = ModuleBuffer::kCapacity;
    const std::span<const std::uint8_t> stream = entry.payload.subspan(kModulePayloadPrefix);
    const int result =
        uncompress(buffer.data.data(), &unpacked, stream.data(), static_cast<uLong>(stream.size()));
    if (result == Z_MEM_ERROR)
        return kModuleNoMemory;
    if (result != Z_OK)
        return kDatabaseStreamCorrupt;
    buffer.length = static_cast<std::uint32_t>(unpacked);
    return kSuccess;
}

}  // namespace quorvel
