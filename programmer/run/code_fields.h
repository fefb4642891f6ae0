#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

// The remote model whose second device key lives in region 3.
inline constexpr std::uint32_t kSplitRegionRemote = 0x33440124;
inline constexpr std::uint32_t kEmptyCode = 0xFFFFFFFF;

// A G1 code field: two little-endian 16-bit words, the first the high half.
constexpr std::uint32_t g1CodeField(std::span<const std::uint8_t, 4> b) {
    return (static_cast<std::uint32_t>(b[0] | b[1] << 8) << 16) |
           static_cast<std::uint32_t>(b[2] | b[3] << 8);
}

// A G2 code field: one little-endian 32-bit value.
constexpr std::uint32_t g2CodeField(std::span<const std::uint8_t, 4> b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace quorvel
