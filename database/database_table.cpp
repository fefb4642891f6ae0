#include "database/database_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "database/database_errors.h"
#include "database/page_advice.h"

namespace quorvel {

namespace {

// Larger than any table a 32-bit directory can describe; keeps the size arithmetic of a damaged entry from
// asking the allocator for absurd amounts.
constexpr std::uint64_t kMaxTableBytes = 0xFFFFFFFFull * 2;

template <typename T>
bool resize(std::unique_ptr<T[]>& buffer, std::uint64_t oldElements, std::uint64_t newElements) {
    if (newElements > kMaxTableBytes / sizeof(T))
        return false;
    std::unique_ptr<T[]> grown(new (std::nothrow) T[static_cast<std::size_t>(newElements)]);
    if (!grown)
        return false;
    adviseHugePages(grown.get(), static_cast<std::size_t>(newElements) * sizeof(T));
    if (buffer && oldElements > 0)
        std::memcpy(grown.get(), buffer.get(), oldElements * sizeof(T));
    buffer = std::move(grown);
    return true;
}

}  // namespace

void DatabaseTable::reset(const DirectoryEntry& empty) {
    data_.reset();
    for (auto& array : index_)
        array.reset();
    capacity_ = 0;
    entry = empty;
}

bool DatabaseTable::resetFor(const DirectoryEntry& wanted) {
    const bool sized = data_ && wanted.count > 0 && entry.recordSize == wanted.recordSize &&
                       capacity_ == (wanted.isBlobTable() ? std::uint64_t{wanted.byteLength} + kBlobSlack
                                                          : std::uint64_t{wanted.count});
    if (!sized) {
        reset(wanted);
        return false;
    }
    // Arrays the table no longer has go; those the last load dropped come back with reserveRecords.
    const std::uint32_t arrays = wanted.isBlobTable() ? 0 : std::min(wanted.indexArrayCount, kMaxIndexArrays);
    for (std::uint32_t j = arrays; j < kMaxIndexArrays; ++j)
        index_[j].reset();
    entry = wanted;
    return true;
}

std::span<const std::uint32_t> DatabaseTable::indexArray(std::uint32_t j) const {
    if (j >= entry.indexArrayCount || j >= kMaxIndexArrays || !index_[j])
        return {};
    return {index_[j].get(), std::min<std::size_t>(entry.count, static_cast<std::size_t>(capacity_))};
}

std::uint64_t DatabaseTable::memoryBytes() const {
    std::uint64_t bytes = data_ ? capacityBytes() : 0;
    for (const auto& array : index_)
        bytes += array ? capacity_ * sizeof(std::uint32_t) : 0;
    return bytes;
}

ErrorCode DatabaseTable::reserveRecords(std::uint32_t k) {
    const std::uint32_t arrays = std::min(entry.indexArrayCount, kMaxIndexArrays);
    if (std::uint64_t{entry.count} + k <= capacity_) {
        // Room enough, but an array dropped as absent is taken again.
        for (std::uint32_t j = 0; j < arrays; ++j) {
            if (!index_[j] && !resize(index_[j], 0, capacity_))
                return kDatabaseNoMemory;
        }
        return kSuccess;
    }
    const std::uint64_t newCapacity = capacity_ + k;
    if (!resize(data_, capacity_ * entry.recordSize, newCapacity * entry.recordSize))
        return kDatabaseNoMemory;
    for (std::uint32_t j = 0; j < arrays; ++j) {
        if (!resize(index_[j], capacity_, newCapacity))
            return kDatabaseNoMemory;
    }
    capacity_ = newCapacity;
    return kSuccess;
}

ErrorCode DatabaseTable::reserveBytes(std::uint32_t k) {
    // Widened first: in 32 bits, a byteLength of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 and seem
    // to fit.
    if (std::uint64_t{entry.byteLength} + k <= capacity_)
        return kSuccess;
    const std::uint64_t newCapacity = std::uint64_t{entry.byteLength} + k + kBlobSlack;
    if (!resize(data_, capacity_, newCapacity))
        return kDatabaseNoMemory;
    capacity_ = newCapacity;
    return kSuccess;
}

}  // namespace quorvel
