#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// An unpacked code module: its length and up to 4096 bytes. Owned by the caller and reused for every
// unpack, so building an image allocates nothing.
struct ModuleBuffer {
    static constexpr std::size_t kCapacity = 4096;

    std::uint32_t length = 0;
    std::array<std::uint8_t, kCapacity> data;

    std::span<const std::uint8_t> content() const { return {data.data(), length}; }
};

static_assert(sizeof(ModuleBuffer) == 4 + ModuleBuffer::kCapacity);

}  // namespace quorvel
