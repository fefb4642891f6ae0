#pragma once

#include "core/error_code.h"

namespace quorvel {

// Detail codes raised by the application core: the settings store, file operations of the core and the
// installer signature. Loading and saving the settings never report (a failure keeps the defaults or is
// silent); these codes reach the command line and the callers that want to know.

// Writing a file (settings store, signed installer, key file) failed; the previous file is untouched.
inline constexpr ErrorCode kFileWriteFailed = kCategoryDataSave | 0x0101;
// A file to be read (installer, key file, event log, settings store) cannot be opened or read in full; a
// settings file that cannot be read is not replaced either.
inline constexpr ErrorCode kFileReadFailed = kCategoryDataSave | 0x0102;
// A key file would overwrite an existing one.
inline constexpr ErrorCode kKeyFileExists = kCategoryDataSave | 0x0103;
// A key file or public key text is not a key of the expected length.
inline constexpr ErrorCode kKeyMalformed = kCategoryDataSave | 0x0104;

// The installer carries no signature trailer (unsigned, or cut off inside the trailer).
inline constexpr ErrorCode kInstallerUnsigned = kCategoryDataUpdate | 0x0101;
// The trailer's recorded length does not match the file (truncated or grown).
inline constexpr ErrorCode kInstallerLengthMismatch = kCategoryDataUpdate | 0x0102;
// The signature does not verify with the maker's public key (altered file or another signer).
inline constexpr ErrorCode kInstallerBadSignature = kCategoryDataUpdate | 0x0103;
// The installer file cannot be opened or read.
inline constexpr ErrorCode kInstallerUnreadable = kCategoryDataUpdate | 0x0104;

}  // namespace quorvel
