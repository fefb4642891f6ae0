#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/error_code.h"
#include "programmer/run/run_host.h"

namespace quorvel {

enum class RunBlock { base, common };

struct RunBlockLoad {
    std::uint32_t version = 0;
    std::array<std::uint32_t, 2> starts{};
    std::array<std::uint32_t, 2> ends{};  // inclusive
};

struct RunDirectImage {
    std::uint32_t keyCount = 0;
    std::array<std::uint32_t, kRunDeviceKeys> ends{};  // just past each region's block; 0 = absent
    std::uint32_t emptyRegionMask = 0;
};

// The image builder and the one catalogue question a run needs. The run sends what the builder places in
// the image; addresses are the remote's, 0x0000 to 0x7FFF.
class RunImage {
  public:
    virtual ~RunImage() = default;

    // The device-key count of the remote model, 0xFFFFFFFF when no model has the id.
    virtual std::uint32_t remoteKeyCount(std::uint32_t remoteId) const = 0;
    virtual ErrorCode loadBlock(RunBlock kind, std::uint32_t remoteId, RunBlockLoad& load) = 0;
    // The user region of a G1 remote, first and last inclusive.
    virtual ErrorCode buildLinkedImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds,
                                       std::uint32_t& first, std::uint32_t& last) = 0;
    virtual ErrorCode buildDirectImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds,
                                       std::array<std::uint32_t, kRunDeviceKeys>& starts,
                                       RunDirectImage& image) = 0;

    // The image bytes from `address` to the end of the image (empty past it).
    virtual std::span<const std::uint8_t> bytesAt(std::uint32_t address) const = 0;
    virtual std::uint16_t g1BlockSum(std::uint32_t from, std::uint32_t to) const = 0;
    virtual std::uint8_t complementSum(std::uint32_t from, std::uint32_t to) const = 0;
};

}  // namespace quorvel
