/*
 * Unpacks one module store entry into the caller's fixed buffer and turns zlib's results into the
 * database's error codes.
 */
#include "database/module_store.h"

#include <zlib.h>

#include "database/database_errors.h"

namespace quorvel {

ErrorCode unpackModuleEntry(const ModuleEntry& entry, ModuleBuffer& buffer) {
    if (!entry.complete || entry.length < kModulePayloadPrefix)
        return kDatabaseStreamCorrupt;
    const std::span<const std::uint8_t> stream = entry.payload.subspan(kModulePayloadPrefix);
    // Carries the room in and the real size out; a stream needing more than 4096 bytes fails and
    // counts as corrupt.
    uLongf unpacked = ModuleBuffer::kCapacity;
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
