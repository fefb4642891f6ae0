/*
 * Computes the two checksums used on remote images. Both stop quietly at the end of the bytes, and
 * their 64-bit addresses cannot wrap even when `to` is the largest 32-bit value.
 */
#include "linker/image_sums.h"

namespace quorvel {

std::uint16_t g1BlockSum(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to) {
    std::uint16_t s = 0;
    for (std::uint64_t a = from; a <= to && a + 1 < bytes.size(); a += 2) {
        // The top bit comes back in at the bottom: a sum of 0x8001 becomes 0x0003 before the word
        // is added, and carries past 16 bits are dropped.
        s = static_cast<std::uint16_t>(((s << 1) | (s >> 15)) + bytes[a] + 256u * bytes[a + 1]);
    }
    return s;
}

std::uint8_t complementSum(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to) {
    std::uint8_t s = 0;
    // Bytes 01 and FF add FE and 00, giving FE.
    for (std::uint64_t a = from; a < to && a < bytes.size(); ++a)
        s = static_cast<std::uint8_t>(s + (~bytes[a] & 0xFF));
    return s;
}

}  // namespace quorvel
