#include <algorithm>

#include "database/code_database.h"
#include "database/module_store.h"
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
    bool found = false;
    walkModuleStore(blobArea(storeSlot(store)), [&](const ModuleEntry& entry) {
        found = entry.id == moduleId;
        return !found;
    });
    return found ? kSuccess : kNotFound;
}

ErrorCode CodeDatabase::module(ModuleStore store, std::uint32_t moduleId, ModuleBuffer& buffer) const {
    bool found = false;
    ModuleEntry match;
    walkModuleStore(blobArea(storeSlot(store)), [&](const ModuleEntry& entry) {
        found = entry.id == moduleId;
        if (found)
            match = entry;
        return !found;
    });
    // An entry longer than a module buffer is treated as missing.
    if (!found || match.length > ModuleBuffer::kCapacity)
        return kNotFound;
    return unpackModuleEntry(match, buffer);
}

}  // namespace quorvel
