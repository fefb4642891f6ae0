#include <algorithm>

#include "programmer/programmer_errors.h"
#include "programmer/run/code_fields.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/run_errors.h"

namespace quorvel {

using namespace run_state;

namespace {

// A block's length travels in one byte.
constexpr std::uint32_t kMaxBlockSize = 255;
// Select, verification and close of each region, beside its blocks.
constexpr std::uint32_t kRegionProgressExtra = 3;
constexpr std::uint32_t kSelectBase = 64;

// The blocks a region is written in; one, carrying nothing, when it has no bytes.
constexpr std::uint32_t regionBlocks(std::uint32_t start, std::uint32_t end, std::uint32_t blockSize) {
    return end > start ? (end - start + blockSize - 1) / blockSize : 1;
}

}  // namespace

// Identity with the region starts and the block size, then the direct image for the chosen models; each
// region is selected, written block by block, verified by its sum and closed.
void RunEngine::stepG2ProgramIdentity() {
    run_.starts.fill(0);
    run_.ends.fill(0);
    std::uint8_t id0 = 0;
    std::uint8_t id1 = 0;
    std::uint32_t remoteId = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t extraStart = 0;
    ErrorCode e = context_.device.g2ReadIdentity(id0, id1, remoteId, &run_.starts, &blockSize, &extraStart);
    run_.id3 = kEmptyCode;
    if (e == kSuccess) {
        e = confirmIdentity(id0, id1, remoteId, blockSize);
    }
    if (e == kSuccess) {
        run_.id0 = id0;
        run_.id1 = id1;
        run_.remoteId = remoteId;
        run_.blockSize = blockSize;
        progressStep();
        e = planDirectImage();
    }
    g2Conclude(e, kG2Select);
}

// G2 replies carry no checksum, and the image is placed by what this reply says: a damaged region start
// would be written, verified and reported as programmed at the wrong place. A second reading must agree.
ErrorCode RunEngine::confirmIdentity(std::uint8_t id0, std::uint8_t id1, std::uint32_t remoteId,
                                     std::uint32_t blockSize) {
    std::uint8_t againId0 = 0;
    std::uint8_t againId1 = 0;
    std::uint32_t againRemoteId = 0;
    std::uint32_t againBlockSize = 0;
    std::uint32_t extraStart = 0;
    std::array<std::uint32_t, kRunDeviceKeys> againStarts{};
    if (const ErrorCode e = context_.device.g2ReadIdentity(againId0, againId1, againRemoteId, &againStarts,
                                                           &againBlockSize, &extraStart);
        e != kSuccess) {
        return e;
    }
    const bool same = againId0 == id0 && againId1 == id1 && againRemoteId == remoteId &&
                      againBlockSize == blockSize && againStarts == run_.starts;
    return same ? kSuccess : kIrUnexpectedReply;
}

ErrorCode RunEngine::planDirectImage() {
    if (run_.blockSize == 0 || run_.blockSize > kMaxBlockSize) {
        return kRunBadBlockSize;
    }
    RunDirectImage image;
    run_.imageCodes = context_.deviceCodes;
    if (const ErrorCode e =
            context_.image.buildDirectImage(run_.remoteId, context_.deviceCodes, run_.starts, image);
        e != kSuccess) {
        return e;
    }
    run_.keyCount = image.keyCount;
    run_.ends = image.ends;
    run_.emptyRegionMask = image.emptyRegionMask;
    const int first = nextRegion(0);
    if (first < 0) {
        return kRunNoRegion;
    }
    run_.slot = static_cast<std::uint32_t>(first);
    // The bar ends at the position the last region's close shows: the identity's step has already been
    // shown, so the regions' steps take it on from there.
    std::uint32_t steps = 0;
    for (std::size_t r = 0; r < kRunDeviceKeys; ++r) {
        if (run_.ends[r] != 0) {
            steps += regionBlocks(run_.starts[r], run_.ends[r], run_.blockSize) + kRegionProgressExtra;
        }
    }
    setProgressRange(run_.progressCount - 1 + steps);
    run_.cursor = run_.starts[run_.slot];
    return kSuccess;
}

// The first region at or after `from` that has an end; -1 when none.
int RunEngine::nextRegion(std::uint32_t from) const {
    for (std::uint32_t r = from; r < kRunDeviceKeys; ++r) {
        if (run_.ends[r] != 0) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

void RunEngine::stepG2Select() {
    const auto mask = static_cast<std::uint8_t>(kSelectBase + (1u << run_.slot) + run_.emptyRegionMask);
    const ErrorCode e = context_.device.g2Select(mask, false);
    if (e == kSuccess) {
        run_.cursor = run_.starts[run_.slot];
        progressStep();
    }
    g2Conclude(e, kG2WriteBlock);
}

void RunEngine::stepG2WriteBlock() {
    const std::uint32_t end = run_.ends[run_.slot];
    const std::uint32_t n = std::min(run_.blockSize, end > run_.cursor ? end - run_.cursor : 0);
    const std::span<const std::uint8_t> bytes = context_.image.bytesAt(run_.cursor);
    ErrorCode e = kRunRegionOutsideImage;
    // A region reaching past the image has nothing to send for its tail.
    if (bytes.size() >= n) {
        e = context_.device.g2WriteBlock(static_cast<std::uint8_t>(run_.slot), run_.cursor,
                                         static_cast<std::uint8_t>(n), bytes.first(n));
    }
    int next = kG2WriteBlock;
    if (e == kSuccess) {
        run_.cursor += run_.blockSize;
        progressStep();
        if (run_.cursor >= end) {
            next = kG2VerifyRegion;
        }
    }
    g2Conclude(e, next);
}

void RunEngine::stepG2VerifyRegion() {
    const std::uint32_t start = run_.starts[run_.slot];
    const std::uint32_t end = run_.ends[run_.slot];
    const ErrorCode e =
        context_.device.g2VerifyRegion(start, end - start, context_.image.complementSum(start, end));
    if (e == kSuccess) {
        progressStep();
    }
    g2Conclude(e, kG2CloseRegion);
}

void RunEngine::stepG2CloseRegion() {
    const ErrorCode e = context_.device.g2Select(static_cast<std::uint8_t>(1u << run_.slot), true);
    int next = kG2CloseRegion;
    if (e == kSuccess) {
        progressStep();
        const int following = nextRegion(run_.slot + 1);
        if (following >= 0) {
            run_.slot = static_cast<std::uint32_t>(following);
            next = kG2Select;
        } else {
            next = kG2Finish;
        }
    }
    g2Conclude(e, next);
}

void RunEngine::stepG2Finish() {
    // The finishing exchange is repeated until it goes through; it uses up none of the run's budget. Not
    // so when the programmer does not take the frame at all (unplugged, or a write that stalls): only the
    // connection state opens it again, so that is a G2 error like any other, and the run starts over once
    // the programmer is back instead of repeating for ever a frame nothing can send.
    const ErrorCode e = context_.device.g2Finish(run_.id1);
    if (e == kSuccess) {
        setState(kG2End);
    } else if (context_.device.lastTransfer() == kIrWriteFailed) {
        g2Accounting(e);
    }
}

void RunEngine::stepG2ProgramEnd() {
    context_.device.g2EndLink();
    host_.beep();
    finishRun(kSuccess);
}

}  // namespace quorvel
