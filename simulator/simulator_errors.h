#pragma once

#include "core/error_code.h"

namespace quorvel {

// A simulated programmer that cannot be set up counts as no programmer: "No programmer detected (%x)."
// The simulator's own details say why.
inline constexpr ErrorCode kSimProfileUnknown =
    kCategoryNoProgrammer | 0x0701;  // no built-in or file of that name
inline constexpr ErrorCode kSimProfileUnreadable = kCategoryNoProgrammer | 0x0702;  // the file cannot be read
inline constexpr ErrorCode kSimProfileInvalid =
    kCategoryNoProgrammer | 0x0703;  // not JSON, or a value out of range
inline constexpr ErrorCode kSimStateCorrupt =
    kCategoryNoProgrammer | 0x0704;  // the saved remote state is damaged
// Saving the remote's state failed; the previous state file is untouched.
inline constexpr ErrorCode kSimStateWriteFailed = kCategoryDataSave | 0x0701;

}  // namespace quorvel
