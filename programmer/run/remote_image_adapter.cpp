/*
 * Passes a run's image calls on to the RemoteImage and its key-count question to the code
 * database, converting between the run's result types and the linker's. The bytes and sums are
 * read from the same RemoteImage that the load and build calls work on, so those calls come first.
 */
#include "programmer/run/remote_image_adapter.h"

namespace quorvel {

std::uint32_t RemoteImageAdapter::remoteKeyCount(std::uint32_t remoteId) const {
    return database_.remoteKeyCount(remoteId);
}

ErrorCode RemoteImageAdapter::loadBlock(RunBlock kind, std::uint32_t remoteId, RunBlockLoad& load) {
    BlockLoad block;
    // Whatever is not base is loaded as common, so a new RunBlock value would need its own case
    // here.
    const ErrorCode e =
        image_.loadBlock(kind == RunBlock::base ? BlockKind::base : BlockKind::common, remoteId, block);
    // Copied whatever e says: after a failure load no longer holds its earlier contents, so
    // callers must check the code first.
    load.version = block.version;
    load.starts = block.regionStarts;
    load.ends = block.regionEnds;
    return e;
}

ErrorCode RemoteImageAdapter::buildLinkedImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds,
                                               std::uint32_t& first, std::uint32_t& last) {
    LinkedImage linked;
    const ErrorCode e = image_.buildLinkedImage(remoteId, modelIds, linked);
    first = linked.imageFirst;
    last = linked.imageLast;
    return e;
}

ErrorCode RemoteImageAdapter::buildDirectImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds,
                                               std::array<std::uint32_t, kRunDeviceKeys>& starts,
                                               RunDirectImage& result) {
    DirectImage direct;
    // The builder gets the caller's starts array itself, while its other results come back through
    // direct and are copied below, also on failure.
    const ErrorCode e = image_.buildDirectImage(remoteId, modelIds, starts, direct);
    result.keyCount = direct.keyCount;
    result.ends = direct.regionEnds;
    result.emptyRegionMask = direct.emptyRegionMask;
    return e;
}

std::span<const std::uint8_t> RemoteImageAdapter::bytesAt(std::uint32_t address) const {
    return image_.bytesAt(address);
}

std::uint16_t RemoteImageAdapter::g1BlockSum(std::uint32_t from, std::uint32_t to) const {
    return image_.g1BlockSum(from, to);
}

std::uint8_t RemoteImageAdapter::complementSum(std::uint32_t from, std::uint32_t to) const {
    return image_.complementSum(from, to);
}

}  // namespace quorvel
