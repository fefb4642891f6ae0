#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// Room the run-length code of `length` bytes can need: a byte of 0xC0 or more between runs costs three.
constexpr std::size_t compressedLayoutCapacity(std::size_t length) {
    return 2 * length + 4;
}

// The layout run-length code that the remote's program unpacks. Writes at most output.size() bytes and
// returns the count written, or 0 when the input is empty or the output has less than
// compressedLayoutCapacity(input.size()) bytes.
std::size_t compressLayout(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

}  // namespace quorvel
