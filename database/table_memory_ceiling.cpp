/*
 * Adds up the memory that a directory's entries declare and compares the sum with a limit that
 * grows with the file size.
 */
#include "database/table_memory_ceiling.h"

#include <algorithm>

#include "database/database_format.h"

namespace quorvel {

std::uint64_t declaredTableMemory(std::span<const DirectoryEntry> entries) {
    std::uint64_t bytes = 0;
    for (const DirectoryEntry& entry : entries) {
        if (entry.count == 0)
            continue;
        if (entry.isBlobTable()) {
            bytes += std::uint64_t{entry.byteLength} + kBlobSlack;
        } else {
            // Index arrays declared beyond kMaxIndexArrays add nothing to the sum.
            const std::uint64_t arrays = std::min(entry.indexArrayCount, kMaxIndexArrays);
            bytes += std::uint64_t{entry.count} *
                     (std::uint64_t{entry.recordSize} + arrays * sizeof(std::uint32_t));
        }
    }
    return bytes;
}

bool withinTableMemoryCeiling(std::span<const DirectoryEntry> entries, std::uint64_t fileSize) {
    // A 1 MiB file may declare 64 + 16 = 80 MiB; from 15.75 MiB on, the fixed 1 GiB is the smaller
    // term.
    const std::uint64_t ceiling =
        std::min(kTableMemoryCeiling, fileSize * kTableMemoryPerFileByte + kTableMemoryAllowance);
    return declaredTableMemory(entries) <= ceiling;
}

}  // namespace quorvel
