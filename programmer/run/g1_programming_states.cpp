#include <algorithm>
#include <array>

#include "core/atomic_file.h"
#include "programmer/programmer_errors.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/run_errors.h"

namespace quorvel {

using namespace std::chrono_literals;
using namespace run_state;

namespace {

constexpr std::uint32_t kWriteChunk = 16;
constexpr std::uint32_t kVerifyChunk = 256;
constexpr std::uint32_t kVerifyGrain = 32;
constexpr std::uint32_t kBaseProgressExtra = 53;
constexpr std::uint32_t kCommonProgressExtra = 41;
constexpr std::chrono::milliseconds kBuildDelay = 10ms;
constexpr std::chrono::milliseconds kRestartDelay = 100ms;

// One step per 16-byte write and one per 256-byte verification over the bytes from start to end.
constexpr std::uint32_t progressSteps(std::uint32_t start, std::uint32_t end) {
    return (end * 17 - start * 17) / 256;
}

constexpr std::uint32_t verifySteps(std::uint32_t start, std::uint32_t end) {
    return (end - start) / kVerifyChunk + 1;
}

}  // namespace

// The versions of the remote's blocks decide the way on: rewrite the base block (33-36) when it is not
// the model's, else check or rewrite the common block (30-32), then build and send the user region.
void RunEngine::stepG1Versions() {
    std::uint16_t id0 = 0;
    std::uint16_t id1 = 0;
    std::uint32_t remoteId = 0;
    std::uint32_t id3 = 0;
    ErrorCode e = context_.device.g1ReadInfo(id0, id1, remoteId, id3);
    int next = kG1Versions;
    if (e == kSuccess) {
        run_.id0 = id0;
        run_.id1 = id1;
        run_.remoteId = remoteId;
        run_.id3 = id3;
        RunBlockLoad base;
        if (const ErrorCode loaded = loadBlockRegions(RunBlock::base, base); loaded != kSuccess) {
            finishRun(loaded);
            return;
        }
        if (run_.id0 != base.version) {
            setBaseProgressRange();
            next = kG1PrepareBase;
        } else if (!run_.baseChecked) {
            // A current version does not prove a whole block: a rewrite cut short after the block's first
            // bytes already reports the new version, and nothing later would look at the rest.
            run_.slot = 0;
            run_.cursor = run_.starts[0];
            setProgressRange(run_.progressCount + verifySteps(run_.starts[0], run_.ends[0]) +
                             (run_.starts[1] != 0 ? verifySteps(run_.starts[1], run_.ends[1]) : 0));
            next = kG1CheckBase;
        } else {
            RunBlockLoad common;
            if (const ErrorCode loaded = loadBlockRegions(RunBlock::common, common); loaded != kSuccess) {
                finishRun(loaded);
                return;
            }
            run_.slot = 0;
            run_.cursor = run_.starts[0];
            next = run_.forceFull || run_.id1 != common.version ? kG1PrepareCommon : kG1VerifyCommon;
            setProgressRange(progressSteps(run_.starts[0], run_.ends[0]) + run_.progressCount +
                             kCommonProgressExtra);
        }
    }
    g1Conclude(e, next);
}

ErrorCode RunEngine::loadBlockRegions(RunBlock kind, RunBlockLoad& load) {
    if (const ErrorCode e = context_.image.loadBlock(kind, run_.remoteId, load); e != kSuccess) {
        return e;
    }
    // A region of length 0 has its end just before its start; the first region must hold bytes, an
    // empty second one is left out rather than written.
    if (load.ends[0] + 1 == load.starts[0]) {
        return kRunNoRegion;
    }
    for (std::size_t r = 0; r < 2; ++r) {
        const bool empty = load.ends[r] + 1 == load.starts[r];
        run_.starts[r] = empty ? 0 : load.starts[r];
        run_.ends[r] = empty ? 0 : load.ends[r];
    }
    return kSuccess;
}

void RunEngine::stepG1Prepare() {
    const ErrorCode e = context_.device.g1Prepare();
    if (e == kSuccess) {
        run_.slot = 0;
        run_.cursor = run_.starts[0];
    }
    g1Conclude(e, run_.state == kG1PrepareCommon ? kG1WriteCommon : kG1WriteBase);
}

ErrorCode RunEngine::g1WriteAtCursor() {
    // Bytes past the end of the image go out as erased memory.
    std::array<std::uint8_t, kWriteChunk> chunk;
    chunk.fill(0xFF);
    const std::span<const std::uint8_t> bytes = context_.image.bytesAt(run_.cursor);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), chunk.size()), chunk.begin());
    return context_.device.g1Write16(static_cast<std::uint16_t>(run_.cursor), chunk);
}

ErrorCode RunEngine::g1VerifyAtCursor(std::uint32_t region) {
    std::uint32_t n = std::min(run_.ends[region] - run_.cursor + 1, kVerifyChunk);
    n = (n + kVerifyGrain - 1) / kVerifyGrain * kVerifyGrain;
    const std::uint16_t sum = context_.image.g1BlockSum(run_.cursor, run_.cursor + n - 1);
    return context_.device.g1VerifyBlock(static_cast<std::uint16_t>(run_.cursor),
                                         static_cast<std::uint16_t>(n), sum);
}

void RunEngine::stepG1WriteCommon() {
    const ErrorCode e = g1WriteAtCursor();
    int next = kG1WriteCommon;
    if (e == kSuccess) {
        run_.cursor += kWriteChunk;
        progressStep();
        if (run_.cursor > run_.ends[0]) {
            run_.forceFull = false;
            ++run_.commonRewrites;
            next = kG1Versions;
        }
    }
    g1Conclude(e, next);
}

void RunEngine::stepG1VerifyCommon() {
    const ErrorCode e = g1VerifyAtCursor(0);
    if (e == kIrBlockDiffers) {
        if (run_.commonRewrites >= kCommonRewrites) {
            finishRun(e);
            return;
        }
        g1Conclude(kSuccess, kG1PrepareCommon);
        return;
    }
    int next = kG1VerifyCommon;
    if (e == kSuccess) {
        run_.cursor += kVerifyChunk;
        progressStep();
        if (run_.cursor > run_.ends[0]) {
            next = kG1BuildUser;
        }
    }
    g1Conclude(e, next);
}

void RunEngine::stepG1BuildUser() {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    run_.imageCodes = context_.deviceCodes;
    ErrorCode e = context_.image.buildLinkedImage(run_.remoteId, context_.deviceCodes, first, last);
    if (e == kSuccess && last < first) {
        e = kRunNoRegion;
    }
    if (e != kSuccess) {
        finishRun(e);
        return;
    }
    run_.starts[0] = first;
    run_.ends[0] = last;
    writeDump();
    run_.cursor = run_.starts[0];
    setProgressRange(progressSteps(run_.starts[0], run_.ends[0]) + run_.progressCount + 1);
    progressStep();
    nextDelay_ = kBuildDelay;
    g1Conclude(kSuccess, kG1WriteUser);
}

void RunEngine::writeDump() const {
    // The copy is for the maker's eyes only: a file that cannot be written does not stop the run. It is
    // replaced whole, so a full disk leaves the previous copy rather than a piece of this one.
    const std::span<const std::uint8_t> bytes = context_.image.bytesAt(run_.starts[0]);
    const std::size_t length = std::min<std::size_t>(run_.ends[0] - run_.starts[0] + 1, bytes.size());
    writeFileAtomically(context_.dumpPath, bytes.first(length), 0644, *context_.dumpOutput);
}

void RunEngine::stepG1WriteUser() {
    const ErrorCode e = g1WriteAtCursor();
    int next = kG1WriteUser;
    if (e == kSuccess) {
        run_.cursor += kWriteChunk;
        progressStep();
        if (run_.cursor > run_.ends[0]) {
            run_.cursor = run_.starts[0];
            next = kG1VerifyUser;
        }
    }
    g1Conclude(e, next);
}

void RunEngine::stepG1VerifyUser() {
    const ErrorCode e = g1VerifyAtCursor(0);
    bool done = false;
    if (e == kSuccess) {
        run_.cursor += kVerifyChunk;
        progressStep();
        done = run_.cursor > run_.ends[0];
    }
    g1Conclude(e, kG1VerifyUser);
    if (done && live()) {
        finishRun(kSuccess);
    }
}

void RunEngine::stepG1WriteBase() {
    const ErrorCode e = g1WriteAtCursor();
    int next = kG1WriteBase;
    if (e == kSuccess) {
        run_.cursor += kWriteChunk;
        if (run_.cursor > run_.ends[run_.slot]) {
            ++run_.slot;
            if (run_.slot == 2 || run_.starts[run_.slot] == 0) {
                run_.slot = 0;
                next = kG1VerifyBase;
            }
            run_.cursor = run_.starts[run_.slot];
        }
        progressStep();
    }
    g1Conclude(e, next);
}

void RunEngine::stepG1VerifyBase() {
    const ErrorCode e = g1VerifyAtCursor(run_.slot);
    int next = kG1VerifyBase;
    if (e == kSuccess && verifiedBaseBlock()) {
        next = kG1RestartBase;
    }
    g1Conclude(e, next);
}

void RunEngine::stepG1CheckBase() {
    const ErrorCode e = g1VerifyAtCursor(run_.slot);
    if (e == kIrBlockDiffers) {
        // Rewritten as a block of another version would be; its own verification follows the writes.
        setBaseProgressRange();
        g1Conclude(kSuccess, kG1PrepareBase);
        return;
    }
    int next = kG1CheckBase;
    if (e == kSuccess && verifiedBaseBlock()) {
        next = kG1Versions;
    }
    g1Conclude(e, next);
}

// After a verified piece of the base block: moves on to the next piece, and tells whether that was the last.
bool RunEngine::verifiedBaseBlock() {
    run_.cursor += kVerifyChunk;
    progressStep();
    if (run_.cursor <= run_.ends[run_.slot]) {
        return false;
    }
    ++run_.slot;
    if (run_.slot < 2 && run_.starts[run_.slot] != 0) {
        run_.cursor = run_.starts[run_.slot];
        return false;
    }
    run_.baseChecked = true;
    return true;
}

void RunEngine::setBaseProgressRange() {
    setProgressRange(progressSteps(run_.starts[0] + run_.starts[1], run_.ends[0] + run_.ends[1]) +
                     kBaseProgressExtra);
}

void RunEngine::stepG1RestartBase() {
    context_.device.g1End();
    nextDelay_ = kRestartDelay;
    g1Conclude(kSuccess, kG1Versions);
}

}  // namespace quorvel
