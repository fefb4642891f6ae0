#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/error_code.h"
#include "core/file_output.h"

namespace quorvel {

// The bytes of a file that is to replace `target`, written to a temporary file in the same directory
// (".<name>.XXXXXX") and flushed to the disk, but not yet in the target's place: its owner can look at it
// first. The temporary file is removed unless it is committed; while it exists it is locked, so that
// removeStaleTemporaryFiles leaves it alone. Missing parent directories are created.
class PendingFile {
  public:
    PendingFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, unsigned mode,
                const FileOutput& output = FileOutput::system());
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // False when any byte could not be written or flushed (a full disk, a file-size limit, an I/O error).
    bool written() const { return written_; }
    // The temporary file while it is pending.
    const std::filesystem::path& path() const { return path_; }
    // Renames the written file over the target; false (and the temporary file removed) when it cannot be.
    bool commit();

  private:
    void discard();

    std::filesystem::path target_;
    std::filesystem::path path_;
    const FileOutput* output_;
    int fd_ = -1;
    bool written_ = false;
};

// Replaces `target` with `bytes` so that a crash or a full disk at any moment leaves either the old file or
// the new one, never a mix (a PendingFile committed at once). `mode` is the permission of a newly written
// file. Returns kFileWriteFailed when anything fails (the target is then unchanged and the temporary file
// removed). The bytes reach the disk through `output`.
ErrorCode writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                              unsigned mode = 0644, const FileOutput& output = FileOutput::system());

// Removes the temporary files that writers of these names left in the directory when they were killed
// before their rename (".<name>.XXXXXX", not locked by a living writer). Failures are ignored.
void removeStaleTemporaryFiles(const std::filesystem::path& directory,
                               std::initializer_list<std::string_view> names);

// A write beyond the process's file-size limit then fails with EFBIG, which the writers report, instead of
// ending the process with SIGXFSZ. Called once at the start of a program.
void ignoreFileSizeSignal();

}  // namespace quorvel
