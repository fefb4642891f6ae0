#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "programmer/run/run_host.h"

namespace quorvel {

// The states of a run. Common: connection and probing; 10-80 G1 identification, 20-36 G1 programming,
// 102-180 G2 (102 and 180 serve both modes).
namespace run_state {
inline constexpr int kConnect = 0;
inline constexpr int kG1Probe = 1;
inline constexpr int kG1ReadInfo = 10;
inline constexpr int kG1ReadCodes = 11;
inline constexpr int kG1Identified = 80;
inline constexpr int kG1Versions = 20;
inline constexpr int kG1BuildUser = 21;
inline constexpr int kG1WriteUser = 22;
inline constexpr int kG1VerifyUser = 23;
inline constexpr int kG1PrepareCommon = 30;
inline constexpr int kG1WriteCommon = 31;
inline constexpr int kG1VerifyCommon = 32;
inline constexpr int kG1PrepareBase = 33;
inline constexpr int kG1WriteBase = 34;
inline constexpr int kG1VerifyBase = 35;
inline constexpr int kG1RestartBase = 36;
inline constexpr int kG1CheckBase = 37;
inline constexpr int kG2Ping = 101;
inline constexpr int kG2Identity = 102;
inline constexpr int kG2ReadCodes = 103;
inline constexpr int kG2ReadEmpty = 104;
inline constexpr int kG2Select = 105;
inline constexpr int kG2WriteBlock = 106;
inline constexpr int kG2VerifyRegion = 107;
inline constexpr int kG2CloseRegion = 108;
inline constexpr int kG2Finish = 129;
inline constexpr int kG2End = 180;
}  // namespace run_state

inline constexpr int kMaxLinkQuality = 10;
inline constexpr int kWorkLinkQuality = 8;
inline constexpr int kStateRetries = 5;
inline constexpr int kRunBudget = 3;
// Rewrites of the common block in one run after which a block that still does not verify ends the run:
// a remote that cannot hold it would otherwise be rewritten for ever.
inline constexpr int kCommonRewrites = 2;
// Probes in a row that no remote answers, from a link quality of 0, after which the remote that lay in
// front of the programmer counts as taken away: one missed through a bad angle is common.
inline constexpr int kAbsentProbeRounds = 3;

// The run state of the programming panel.
struct RunState {
    RunMode mode = RunMode::identification;
    bool forceFull = false;
    int state = run_state::kConnect;
    int linkQuality = 0;
    int stateRetries = kStateRetries;
    int runBudget = kRunBudget;
    std::uint32_t progressCount = 0;
    std::uint32_t cursor = 0;
    std::uint32_t slot = 0;
    std::array<std::uint32_t, kRunDeviceKeys> starts{};
    std::array<std::uint32_t, kRunDeviceKeys> ends{};
    std::uint32_t blockSize = 0;
    std::uint32_t emptyRegionMask = 0;
    std::uint32_t id0 = 0;
    std::uint32_t id1 = 0;
    std::uint32_t remoteId = 0;
    std::uint32_t id3 = 0;
    RunDeviceCodes codes{};
    std::uint32_t codeIndex = 0;
    std::uint32_t keyCount = 0;
    // The index of the next G1 code read.
    std::uint32_t readIndex = 0;
    // How often this run has written the whole common block.
    int commonRewrites = 0;
    // Whether the remote's base block has been verified whole in this run.
    bool baseChecked = false;
    // Whether this programming run has reached the states that write the remote (G1 21-23 and 30-36, G2
    // 105-129); from then on the remote may be half written until the run ends.
    bool writeBegun = false;
    // The device codes the last image of this run was built from, none before the first build.
    std::optional<RunDeviceCodes> imageCodes;
    // The remote in front of the programmer has an id the code database does not know. Kept from run to
    // run until the remote is taken away or another one is read.
    bool unrecognised = false;
    // An identification has reported that unrecognised remote: the runs that read it again while it lies
    // there report it without the sound. Kept from run to run.
    bool unrecognisedReported = false;
    // Probes in a row that no remote answered while none was aligned (or connections that failed), and
    // whether the owner has been told of this absence. Kept from run to run.
    int silentRounds = 0;
    bool absenceTold = false;
    StatusLine status{false, 169};
    std::int32_t alignmentTextId = 0;
    int alignmentShown = -1;
    bool notConnectedPending = false;
    int pressFrame = 0;
    int spinnerFrame = 0;
};

}  // namespace quorvel
