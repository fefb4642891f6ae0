#pragma once

#include <cstdint>
#include <span>

#include "core/error_code.h"
#include "database/byte_order.h"
#include "database/module_buffer.h"
#include "database/records.h"

namespace quorvel {

// The bytes of a blob table and its blob count.
struct BlobArea {
    std::span<const std::uint8_t> bytes;
    std::uint32_t count = 0;
};

// One entry of a module store. `complete` is false when its payload runs past the end of the store.
struct ModuleEntry {
    std::uint32_t id = 0;
    std::uint32_t length = 0;
    std::span<const std::uint8_t> payload;
    bool complete = false;
};

// The entry whose header starts at `offset`, which must leave room for the header in the store.
inline ModuleEntry moduleEntryAt(const BlobArea& store, std::size_t offset) {
    ModuleEntry entry;
    entry.id = readLe32(&store.bytes[offset]);
    entry.length = readLe32(&store.bytes[offset + 4]);
    const std::size_t payload = offset + kModuleEntryHeaderSize;
    entry.complete = entry.length <= store.bytes.size() - payload;
    if (entry.complete)
        entry.payload = store.bytes.subspan(payload, entry.length);
    return entry;
}

// Visits the entries of a store from its first byte, at most its blob count of them, until `visit` returns
// false; `visit` gets each entry and its offset. The walk ends at an entry whose header or payload does not
// fit in the store (that entry is still visited, incomplete, when its header fits).
template <typename Visit>
void walkModuleStore(const BlobArea& store, Visit&& visit) {
    const std::size_t size = store.bytes.size();
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < store.count; ++i) {
        if (size - offset < kModuleEntryHeaderSize)
            return;
        const ModuleEntry entry = moduleEntryAt(store, offset);
        if (!visit(entry, offset) || !entry.complete)
            return;
        offset += kModuleEntryHeaderSize + entry.length;
    }
}

// Unpacks an entry's zlib stream (after its prefix word) into the buffer, at most 4096 bytes.
// kDatabaseStreamCorrupt for a cut, short or corrupt entry or one that unpacks to more; kModuleNoMemory.
ErrorCode unpackModuleEntry(const ModuleEntry& entry, ModuleBuffer& buffer);

}  // namespace quorvel
