#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/error_code.h"
#include "database/database_format.h"

namespace quorvel {

// One table of the loaded database: its directory entry and the buffers it owns.
class DatabaseTable {
  public:
    DirectoryEntry entry;

    // Frees every buffer and sets the entry to `empty`.
    void reset(const DirectoryEntry& empty);
    // Sets the entry to `wanted`, keeping the buffers only when they are exactly those the growth policy
    // gives a table of `wanted` from empty (a reload of a table of the same size), else freeing them.
    // True when they are kept (the index arrays beyond its count go all the same).
    bool resetFor(const DirectoryEntry& wanted);

    // Growth policy, the only place that sizes table storage. Records: room for `k` more records (data and
    // every index array). Blob tables: room for `k` more bytes plus the blob slack. kDatabaseNoMemory when
    // memory cannot be obtained; buffers already resized keep their new size.
    ErrorCode reserveRecords(std::uint32_t k);
    ErrorCode reserveBytes(std::uint32_t k);

    // Records for a record table, bytes for a blob table.
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t capacityBytes() const {
        return entry.isBlobTable() ? capacity_ : capacity_ * entry.recordSize;
    }
    // Bytes held: the data and the index arrays present.
    std::uint64_t memoryBytes() const;
    // Bytes of content: count x record size, or byte length for a blob table.
    std::uint64_t contentSize() const {
        return entry.isBlobTable() ? entry.byteLength : std::uint64_t{entry.count} * entry.recordSize;
    }

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::span<const std::uint8_t> content() const {
        if (!data_)
            return {};
        return {data_.get(), static_cast<std::size_t>(std::min(contentSize(), capacityBytes()))};
    }

    std::uint32_t* indexArray(std::uint32_t j) { return j < kMaxIndexArrays ? index_[j].get() : nullptr; }
    // Empty when the array is absent (not in the table, or stored as a stream of size 0).
    std::span<const std::uint32_t> indexArray(std::uint32_t j) const;
    void dropIndexArray(std::uint32_t j) { index_[j].reset(); }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint64_t capacity_ = 0;
    std::array<std::unique_ptr<std::uint32_t[]>, kMaxIndexArrays> index_;
};

}  // namespace quorvel
