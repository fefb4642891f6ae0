/*
 * Builds a remote's image without linking, by copying one ready-made code module per device key
 * into the linker's image. The database gives the remote's parameters and the modules; the caller
 * gives the model ids and the address at which each region starts. Each block is stamped with its
 * model id after the copy, and the result records where the region ends and that it is no longer
 * empty. Keys without a module are collected and reported together at the end, while a block that
 * does not fit stops the build at once.
 */
#include <algorithm>

#include "linker/linker_errors.h"
#include "linker/remote_image.h"

namespace quorvel {

namespace {

// One bit per region, for regions 0 to 5; a bit is cleared once a block is written there.
constexpr std::uint32_t kAllRegionsEmpty = 0x3F;
// The four bytes of the model id go to these offsets of a code block.
constexpr std::size_t kModelIdOffsets[] = {0, 2, 4, 6};

}  // namespace

ErrorCode RemoteImage::buildDirectImage(std::uint32_t remoteId, const ModelIds& modelIds,
                                        std::array<std::uint32_t, kDeviceKeys>& regionStarts,
                                        DirectImage& result) {
    result = {};
    // Set before the first return, so a failed call still describes regions that hold nothing.
    result.emptyRegionMask = kAllRegionsEmpty;
    parameters_ = database_.remoteBuildParameters(remoteId);
    if (!parameters_.found)
        return kNotFound;
    result.keyCount = parameters_.keyCount;

    std::size_t assigned = 0;
    for (std::size_t i = 0; i < kDeviceKeys; ++i) {
        keys_[i] = {};
        keys_[i].modelId = modelIds[i];
        if (modelIds[i] != kNoModel)
            ++assigned;
    }
    // Checked before the move below, so a one-key remote has at most one model left to look for.
    if (assigned > parameters_.keyCount)
        return kCategoryTooMuchMemo;
    // A one-key remote takes whichever key the user filled.
    if (parameters_.keyCount == 1 && keys_[0].modelId == kNoModel) {
        for (std::size_t i = 1; i < kDeviceKeys; ++i) {
            if (keys_[i].modelId == kNoModel)
                continue;
            // The loop below starts at key 0, so a model the user put on the third key has to move
            // there to be built.
            keys_[0].modelId = keys_[i].modelId;
            keys_[i].modelId = kNoModel;
            break;
        }
    }

    const auto image = linker_.image();
    std::uint32_t unsupported = 0;
    for (std::size_t i = 0; i < keyCount(); ++i) {
        const std::uint32_t model = keys_[i].modelId;
        if (model == kNoModel) {
            // regionStarts is also an output: the caller's start address for an unused key is
            // overwritten with 0.
            regionStarts[i] = 0;
            result.regionEnds[i] = 0;
            continue;
        }
        ModuleBuffer& buffer = keyBuffers_[i];
        const std::uint32_t moduleId = database_.directCodeModule(model, parameters_.layoutOffset);
        if (moduleId == kNotFound || database_.module(ModuleStore::second, moduleId, buffer) != kSuccess) {
            // The loop goes on so that the report can name every unsupported key, not just the
            // first.
            unsupported |= 1u << i;
            continue;
        }
        // On a special remote the second key's block uses region 3, so its start comes from
        // regionStarts[3] and the mask goes from 0x3F to 0x37 if it is the only block.
        const std::size_t region = (parameters_.special && i == 1) ? 3 : i;
        const std::uint32_t start = regionStarts[region];
        const std::size_t length = buffer.length;
        // The model id reaches offset 6, so even a 3-byte module needs 7 bytes of room. The 64-bit
        // sum cannot wrap for a large start address.
        if (std::uint64_t{start} + std::max<std::size_t>(length, kModelIdOffsets[3] + 1) > kImageSize) {
            return kLinkerCodeBlockOutsideImage;
        }
        std::copy_n(buffer.data.begin(), length, image.begin() + start);
        // Must follow the copy, which would overwrite it. Model 0x04030201 puts 01, 02, 03 and 04
        // at offsets 0, 2, 4 and 6; the bytes between them stay the module's.
        for (std::size_t b = 0; b < 4; ++b)
            image[start + kModelIdOffsets[b]] = static_cast<std::uint8_t>(model >> (8 * b));
        result.regionEnds[region] = start + static_cast<std::uint32_t>(length);
        result.emptyRegionMask &= ~(1u << region);
    }
    if (unsupported)
        return reportUnsupported(unsupported);
    return kSuccess;
}

}  // namespace quorvel
