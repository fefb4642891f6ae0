#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "database/owned_array.h"

namespace quorvel {

// Finds the first of the entries of a table that carry a key (a module id, a code number), in the same
// time whatever the size of the table: a hash table built at load with open addressing. A slot holds only
// the entry's position (a record number or an offset); the key is read back from the table through
// `keyOf`, so a slot costs four bytes.
class FirstIndex {
  public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

    // Room for `entries` entries; false (and an empty index) when the memory cannot be had.
    bool reserve(std::size_t entries) {
        std::size_t size = 2;
        while (size < entries + entries / 2 + 1)
            size *= 2;
        if (!slots_.allocate(size)) {
            reset();
            return false;
        }
        for (std::size_t i = 0; i < size; ++i)
            slots_[i] = kAbsent;
        shift_ = 64 - std::countr_zero(size);
        return true;
    }
    void reset() { slots_.reset(); }

    // Adds the entry at `position` unless an earlier entry has its key. At most the reserved number.
    template <typename Key, typename KeyOf>
    void insert(std::uint32_t position, Key key, KeyOf keyOf) {
        for (std::size_t i = home(key);; i = next(i)) {
            if (slots_[i] == kAbsent) {
                slots_[i] = position;
                return;
            }
            if (keyOf(slots_[i]) == key)
                return;
        }
    }

    // The position of the first entry with `key`, or kAbsent.
    template <typename Key, typename KeyOf>
    std::uint32_t find(Key key, KeyOf keyOf) const {
        if (slots_.size() == 0)
            return kAbsent;
        for (std::size_t i = home(key);; i = next(i)) {
            if (slots_[i] == kAbsent || keyOf(slots_[i]) == key)
                return slots_[i];
        }
    }

    std::size_t memoryBytes() const { return slots_.size() * sizeof(std::uint32_t); }

  private:
    // Fibonacci hashing: the high bits of the key times 2^64 / golden ratio.
    std::size_t home(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

    OwnedArray<std::uint32_t> slots_;
    int shift_ = 64;
};

}  // namespace quorvel
