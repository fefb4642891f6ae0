#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error_code.h"
#include "core/file_output.h"

namespace quorvel {

// Replaces `target` with `bytes` so that a crash or a full disk at any moment leaves either the old file or
// the new one, never a mix: the bytes go to a temporary file in the same directory, are flushed to the disk,
// and the temporary file is renamed over the target. Missing parent directories are created. `mode` is the
// permission of a newly written file. Returns kFileWriteFailed when anything fails (the target is then
// unchanged and the temporary file removed). The bytes reach the disk through `output`.
ErrorCode writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                              unsigned mode = 0644, const FileOutput& output = FileOutput::system());

}  // namespace quorvel
