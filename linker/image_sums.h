#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

// The rotate-and-add sum of G1 remotes over the 16-bit little-endian words from `from` while the word's
// address does not exceed `to`. A word whose high byte lies beyond the bytes ends the sum.
std::uint16_t g1BlockSum(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to);

// The sum modulo 256 of the one's complements of the bytes from `from` up to, not including, `to`
// (and not past the end of the bytes).
std::uint8_t complementSum(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to);

}  // namespace quorvel
