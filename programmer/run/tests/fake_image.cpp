/*
 * Makes predictable test images in one 32 KiB array that the load and build methods fill and the
 * read and checksum methods look back into. A later build overwrites whatever an earlier one left
 * at the same addresses. The load and build methods return their preset error before they touch
 * the array. Block and linked ends are inclusive, while direct ends point one past the last byte.
 */
#include "programmer/run/tests/fake_image.h"

#include <algorithm>

#include "programmer/programmer_device.h"
#include "programmer/run/code_fields.h"

namespace quorvel::testing {

namespace {

// Steps by 7 modulo 256, so seed 0x10 gives 0x10, 0x17, 0x1E; neighbouring bytes differ, and data
// written at a slightly wrong address shows up.
void fillPattern(std::span<std::uint8_t> bytes, std::uint8_t seed) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
}

void putWord(std::span<std::uint8_t> image, std::uint32_t address, std::uint16_t value) {
    image[address] = static_cast<std::uint8_t>(value);
    image[address + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::uint32_t FakeImage::remoteKeyCount(std::uint32_t remoteId) const {
    const auto found = keyCounts.find(remoteId);
    return found == keyCounts.end() ? 0xFFFFFFFF : found->second;
}

ErrorCode FakeImage::loadBlock(RunBlock kind, std::uint32_t, RunBlockLoad& load) {
    const Block& block = kind == RunBlock::base ? base : common;
    if (block.error) {
        return block.error;
    }
    load.version = block.version;
    for (std::size_t r = 0; r < 2; ++r) {
        load.starts[r] = block.starts[r];
        // The end is inclusive: start 0x0800 with length 0x0100 ends at 0x08FF.
        load.ends[r] = block.starts[r] + block.lengths[r] - 1;
        fillPattern(std::span(image).subspan(block.starts[r], block.lengths[r]),
                    static_cast<std::uint8_t>(block.seed + r));
    }
    // The version is the first word of region 0, as the remote reports it.
    if (block.lengths[0] >= 2) {
        putWord(image, block.starts[0], static_cast<std::uint16_t>(block.version));
    }
    return 0;
}

ErrorCode FakeImage::buildLinkedImage(std::uint32_t, const RunDeviceCodes& modelIds, std::uint32_t& first,
                                      std::uint32_t& last) {
    if (linkError) {
        return linkError;
    }
    first = userFirst;
    last = userLast();
    // Clears through the rounded-up end first, so the padding reads 0xFF: with the default length,
    // the pattern stops at 0x414F and last is 0x415F.
    std::fill(image.begin() + first, image.begin() + last + 1, 0xFF);
    fillPattern(std::span(image).subspan(first, userLength), 0x77);
    // The code table the remote reads back: field 0 unused, fields 1 to 8 the keys' model ids.
    for (std::size_t k = 0; k < kRunDeviceKeys; ++k) {
        // Written over the pattern, high half first and each half low byte first: id 0x12345678
        // becomes 34 12 78 56.
        const std::uint32_t at = first + 4 * static_cast<std::uint32_t>(k + 1);
        putWord(image, at, static_cast<std::uint16_t>(modelIds[k] >> 16));
        putWord(image, at + 2, static_cast<std::uint16_t>(modelIds[k]));
    }
    return 0;
}

ErrorCode FakeImage::buildDirectImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds,
                                      std::array<std::uint32_t, kRunDeviceKeys>& starts,
                                      RunDirectImage& result) {
    // Counted before the error check, so failed attempts count too.
    ++directBuilds;
    if (directError) {
        return directError;
    }
    result = {};
    result.keyCount = directKeyCount;
    result.emptyRegionMask = 0x3F;
    for (std::uint32_t key = 0, region = 0; key < directKeyCount; ++key, ++region) {
        if (modelIds[key] == kEmptyCode) {
            starts[key] = 0;
            continue;
        }
        // With three keys in use on this remote, the regions are 0, 3 and 4, because the loop goes
        // on counting from 3.
        if (remoteId == kSplitRegionRemote && region == 1) {
            region = 3;
        }
        const std::uint32_t start = starts[region];
        // As the real builder does, a block that would pass the end of the image is refused.
        if (start + directLength > image.size()) {
            return 0xFFFFFFFF;
        }
        fillPattern(std::span(image).subspan(start, directLength), static_cast<std::uint8_t>(0x30 + key));
        // The id goes low byte first into offsets 0, 2, 4 and 6; the pattern stays in the odd
        // bytes between them.
        for (int b = 0; b < 4; ++b) {
            image[start + 2 * b] = static_cast<std::uint8_t>(modelIds[key] >> (8 * b));
        }
        result.ends[region] = start + directLength;
        result.emptyRegionMask &= ~(1u << region);
    }
    return 0;
}

// The span runs to the end of the image, so the caller must limit the length itself.
std::span<const std::uint8_t> FakeImage::bytesAt(std::uint32_t address) const {
    return address < image.size() ? std::span(image).subspan(address) : std::span<const std::uint8_t>{};
}

std::uint16_t FakeImage::g1BlockSum(std::uint32_t from, std::uint32_t to) const {
    return from > to ? 0 : rotateAddSum(std::span(image).subspan(from, to - from + 1));
}

// Here `to` is exclusive, unlike in g1BlockSum.
std::uint8_t FakeImage::complementSum(std::uint32_t from, std::uint32_t to) const {
    return quorvel::complementSum(std::span(image).subspan(from, to - from));
}

}  // namespace quorvel::testing
