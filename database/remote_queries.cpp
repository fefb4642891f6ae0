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

// Code number in the upper half, family key in the lower, so two different pairs never share a
// key: 2 and 5 give 0x0000000200000005. The number is widened first because a 32-bit value cannot
// be shifted by 32.
std::uint64_t familyCodeKey(std::uint32_t codeNumber, std::uint32_t familyKey) {
    return std::uint64_t{codeNumber} << 32 | familyKey;
}

// The key of a code record for each of the two code indexes.
struct CodeNumberOf {
    // Start of the code table. Row r begins at byte r * 32, so row 3 at byte 96; the product is
    // taken in size_t.
    const std::uint8_t* codes;
    std::uint32_t operator()(std::uint32_t r) const {
        return readLe32(codes + std::size_t{r} * CodeRecord::kSize);
    }
};
// Builds its key with familyCodeKey, as codeModules does for the lookup; the two have to agree or
// no code is found.
struct FamilyCodeOf {
    const std::uint8_t* codes;
    std::uint64_t operator()(std::uint32_t r) const {
        const std::uint8_t* record = codes + std::size_t{r} * CodeRecord::kSize;
        return familyCodeKey(readLe32(record), readLe32(record + 4));
    }
};

// The id of the module entry at an offset of a store.
struct ModuleIdAt {
    // An entry starts with its id, so the word at its offset is the key.
    const std::uint8_t* store;
    std::uint32_t operator()(std::uint32_t offset) const { return readLe32(store + offset); }
};

}  // namespace

// Walks the store once and files each entry's offset under its id; false when the index cannot
// reserve its room. An area of 80 bytes that claims 1000 entries reserves 80 / 8 = 10.
bool CodeDatabase::indexModuleStore(ModuleStore store) {
    FirstIndex& index = moduleIndexes_[store == ModuleStore::first ? 0 : 1];
    const BlobArea area = blobArea(storeSlot(store));
    // Every entry takes at least its header, whatever the blob count claims.
    if (!index.reserve(std::min<std::size_t>(area.count, area.bytes.size() / kModuleEntryHeaderSize)))
        return false;
    const ModuleIdAt idAt{area.bytes.data()};
    walkModuleStore(area, [&](const ModuleEntry& entry, std::size_t offset) {
        index.insert(static_cast<std::uint32_t>(offset), entry.id, idAt);
        return true;
    });
    return true;
}

ErrorCode CodeDatabase::indexFirstStore(PartRunner&) {
    return indexModuleStore(ModuleStore::first) ? kSuccess : kDatabaseNoMemory;
}

ErrorCode CodeDatabase::indexSecondStore(PartRunner&) {
    return indexModuleStore(ModuleStore::second) ? kSuccess : kDatabaseNoMemory;
}

ErrorCode CodeDatabase::indexCodes() {
    const std::span<const std::uint8_t> codes = tables_[slot::kCodes].content();
    const auto n = static_cast<std::uint32_t>(codes.size() / CodeRecord::kSize);
    if (!codesByNumber_.reserve(n) || !codesByFamily_.reserve(n))
        return kDatabaseNoMemory;
    const CodeNumberOf numberOf{codes.data()};
    const FamilyCodeOf familyCodeOf{codes.data()};
    for (std::uint32_t r = 0; r < n; ++r) {
        codesByNumber_.insert(r, numberOf(r), numberOf);
        codesByFamily_.insert(r, familyCodeOf(r), familyCodeOf);
    }
    return kSuccess;
}

// Goes through the remotes in table order, so the first of several with the same id is the one
// found. The span returned views the table's own bytes; an empty one means there is no such
// remote.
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
        // All label slots are filled, whatever the key count; keyCount tells how many of them the
        // remote uses.
        for (std::size_t k = 0; k < kMaxDeviceKeys; ++k)
            info.keyLabels[k] = string(remote.keyLabels[k]);
    }
    return info;
}

// An unknown remote gives kNotFound in place of a count, so compare with it before using the
// number.
std::uint32_t CodeDatabase::remoteKeyCount(std::uint32_t remoteId) const {
    const auto bytes = findRemote(remoteId);
    return bytes.empty() ? kNotFound : keyCountOf(RemoteModelRecord::read(bytes));
}

// Supplies the familyKey and layoutOffset that codeModules takes. For an unknown remote the
// parameters come back as constructed.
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

// The block is a module of the first store. An unknown remote and a missing module both give
// kNotFound, so the caller cannot tell them apart.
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

// Goes from the model to its code number, and with the family key to one code record that holds
// the ids. `result` becomes kSuccess once that record is found, while `complete` also needs the
// modules to exist. Ids can therefore be returned with `complete` false.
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
    const std::uint32_t r =
        codesByFamily_.find(familyCodeKey(codeNumber, familyKey), FamilyCodeOf{tables_[slot::kCodes].data()});
    if (r == FirstIndex::kAbsent) {
        modules.complete = false;
        return modules;
    }
    const CodeRecord code = CodeRecord::read(record(slot::kCodes, r));
    modules.result = kSuccess;
    // With a layout base of 500 and an offset of 3 the id is 503, while the check below looks for
    // 500.
    modules.layoutModuleId = code.layoutBase + layoutOffset;
    modules.transmitModuleIds = code.transmitModuleIds;
    // The layout is looked for by its base id; a missing module for the remote's offset shows up when the
    // layout is loaded.
    if (moduleExists(ModuleStore::second, code.layoutBase) != kSuccess)
        modules.complete = false;
    for (const std::uint32_t id : code.transmitModuleIds) {
        if (id != 0 && moduleExists(ModuleStore::first, id) != kSuccess)
            modules.complete = false;
    }
    return modules;
}

// Leaves the code table aside: the model's code number is itself the base of the module id. Code
// number 1200 with offset 4 gives 1204.
std::uint32_t CodeDatabase::directCodeModule(std::uint32_t modelId, std::uint32_t layoutOffset) const {
    if (modelId == kNotFound)
        return kNotFound;
    const std::uint32_t found = findModel(modelId);
    if (found == kNotFound)
        return kNotFound;
    return ModelRecord::read(record(slot::kModels, found)).codeNumber + layoutOffset;
}

// The index only gives an offset, from which the entry is read anew. Slot 0 belongs to the first
// store and slot 1 to the other, as in indexModuleStore.
std::optional<ModuleEntry> CodeDatabase::findModule(ModuleStore store, std::uint32_t moduleId) const {
    const BlobArea area = blobArea(storeSlot(store));
    const std::uint32_t offset =
        moduleIndexes_[store == ModuleStore::first ? 0 : 1].find(moduleId, ModuleIdAt{area.bytes.data()});
    if (offset == FirstIndex::kAbsent)
        return std::nullopt;
    return moduleEntryAt(area, offset);
}

// Looks at presence alone. An entry too long for a module buffer exists here, although `module`
// reports it as not found.
ErrorCode CodeDatabase::moduleExists(ModuleStore store, std::uint32_t moduleId) const {
    return findModule(store, moduleId) ? kSuccess : kNotFound;
}

ErrorCode CodeDatabase::module(ModuleStore store, std::uint32_t moduleId, ModuleBuffer& buffer) const {
    const std::optional<ModuleEntry> entry = findModule(store, moduleId);
    // An entry longer than a module buffer is treated as missing.
    if (!entry || entry->length > ModuleBuffer::kCapacity)
        return kNotFound;
    return unpackModuleEntry(*entry, buffer);
}

}  // namespace quorvel
