#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "programmer/run/run_image.h"
#include "programmer/run/tests/fake_remote.h"

namespace quorvel::testing {

// An image builder over fixed test contents: blocks and user images made of a byte pattern, the model id
// of each key written into its image so a wrong build shows in the remote.
class FakeImage : public RunImage {
  public:
    struct Block {
        std::uint32_t version = 1;
        std::array<std::uint32_t, 2> starts{};
        std::array<std::uint32_t, 2> lengths{};
        std::uint8_t seed = 0;
        ErrorCode error = 0;
    };

    FakeImage() { image.fill(0xFF); }

    std::map<std::uint32_t, std::uint32_t> keyCounts;
    Block base{0x0005, {0x0000, 0x0800}, {0x0400, 0x0100}, 0x10};
    Block common{0x0009, {0x1000, 0}, {0x0300, 0}, 0x40};
    std::uint32_t userFirst = 0x4000;
    std::uint32_t userLength = 0x0150;
    ErrorCode linkError = 0;
    // G2: bytes of each key's block; the special remote's second key goes to region 3.
    std::uint32_t directLength = 300;
    std::uint32_t directKeyCount = 3;
    ErrorCode directError = 0;
    int directBuilds = 0;
    std::array<std::uint8_t, 0x8000> image{};

    std::uint32_t remoteKeyCount(std::uint32_t remoteId) const override;
    ErrorCode loadBlock(RunBlock kind, std::uint32_t remoteId, RunBlockLoad& load) override;
    ErrorCode buildLinkedImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds, std::uint32_t& first,
                               std::uint32_t& last) override;
    ErrorCode buildDirectImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds,
                               std::array<std::uint32_t, kRunDeviceKeys>& starts,
                               RunDirectImage& result) override;
    std::span<const std::uint8_t> bytesAt(std::uint32_t address) const override;
    std::uint16_t g1BlockSum(std::uint32_t from, std::uint32_t to) const override;
    std::uint8_t complementSum(std::uint32_t from, std::uint32_t to) const override;

    // The linked image's last address for the current user length.
    std::uint32_t userLast() const { return ((userFirst + userLength - 1) & 0xFFE0) + 0x1F; }
};

}  // namespace quorvel::testing
