/*
 * Lets a run use the image builder and the code database through the single RunImage interface.
 * The adapter keeps no image of its own, so what a run builds is in the RemoteImage for its other
 * users too.
 */
#pragma once

#include "database/code_database.h"
#include "linker/remote_image.h"
#include "programmer/run/run_image.h"

namespace quorvel {

// The run's image builder over the panel's RemoteImage and the loaded code database.
class RemoteImageAdapter : public RunImage {
  public:
    // Both objects are kept by reference and must outlive the adapter.
    RemoteImageAdapter(RemoteImage& image, const CodeDatabase& database)
        : image_(image), database_(database) {}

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

  private:
    // Shared, not copied: a load or build made elsewhere on this object also changes what the run
    // reads through bytesAt and the sums.
    RemoteImage& image_;
    const CodeDatabase& database_;
};

}  // namespace quorvel
