#pragma once

#include <cstdint>

#include "core/error_code.h"

namespace quorvel {

// Detail codes of setup files and of the runs that use them.

// The setup file cannot be read (missing, unreadable, or larger than any setup).
inline constexpr ErrorCode kSetupUnreadable = kCategoryBadDataFile | 0x0801;
// The setup file is not a setup: not JSON, or a field missing, of the wrong type or out of range.
inline constexpr ErrorCode kSetupInvalid = kCategoryBadDataFile | 0x0802;
// The setup names a remote model or a model that the code database does not have, or a key the remote
// model lacks.
inline constexpr ErrorCode kSetupNotInDatabase = kCategoryBadDataFile | 0x0803;
// The setup file could not be written; an earlier file of that name is untouched.
inline constexpr ErrorCode kSetupWriteFailed = kCategoryDataSave | 0x0801;
// The remote in front of the programmer is not of the setup's remote model; nothing was written.
inline constexpr ErrorCode kSetupOtherRemote = kCategoryProgrammingFailed | 0x0801;
// The remote stopped answering (it was taken away) before its run of a batch ended.
inline constexpr ErrorCode kSetupRemoteGone = kCategoryProgrammingFailed | 0x0802;

// Texts of a setup file's own errors, shown in place of their category's; %s stands for the file.
inline constexpr std::int32_t kTextSetupUnreadable = 221;
inline constexpr std::int32_t kTextSetupInvalid = 222;
inline constexpr std::int32_t kTextSetupNotInDatabase = 223;
inline constexpr std::int32_t kTextSetupWriteFailed = 224;

// The text that names the file for a setup file's error; 0 for any other code.
constexpr std::int32_t setupFileErrorText(ErrorCode code) {
    switch (code) {
        case kSetupUnreadable:
            return kTextSetupUnreadable;
        case kSetupInvalid:
            return kTextSetupInvalid;
        case kSetupNotInDatabase:
            return kTextSetupNotInDatabase;
        case kSetupWriteFailed:
            return kTextSetupWriteFailed;
        default:
            return 0;
    }
}

}  // namespace quorvel
