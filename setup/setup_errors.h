#pragma once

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

}  // namespace quorvel
