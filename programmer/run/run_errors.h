#pragma once

#include "core/error_code.h"

namespace quorvel {

// Detail codes raised by identification and programming runs, shown as "Programming failed (%x).".

// A G2 remote reported a write block size the block writes cannot carry (0, or more than 255 bytes).
inline constexpr ErrorCode kRunBadBlockSize = kCategoryProgrammingFailed | 0x0001;
// The image to send has no region: no G2 region with an end, or an empty first G1 region.
inline constexpr ErrorCode kRunNoRegion = kCategoryProgrammingFailed | 0x0002;
// A region of the image reaches past the end of the remote's memory.
inline constexpr ErrorCode kRunRegionOutsideImage = kCategoryProgrammingFailed | 0x0003;
// The run was stopped from outside (interrupt) before it ended.
inline constexpr ErrorCode kRunStopped = kCategoryProgrammingFailed | 0x0004;
// The run had not ended when its time limit passed.
inline constexpr ErrorCode kRunTimedOut = kCategoryProgrammingFailed | 0x0005;
// The user stopped a programming run in the main window after it had begun writing the remote.
inline constexpr ErrorCode kRunStoppedByUser = kCategoryProgrammingFailed | 0x0803;

}  // namespace quorvel
