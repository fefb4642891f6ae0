#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace quorvel {

// The calls through which the program's files reach the disk. Writers take the system's calls unless they
// are handed others: tests hand in calls that fail as a full disk, an I/O error or a write cut short would,
// to show that the previous file survives each of them.
class FileOutput {
  public:
    virtual ~FileOutput() = default;

    // As write(2): the number of bytes written, or -1 with errno set.
    virtual ssize_t write(int fd, const void* bytes, std::size_t size) const;
    // As fsync(2).
    virtual int sync(int fd) const;
    // Makes a rename in the directory durable. Nothing is reported: a failure cannot undo the rename.
    virtual void syncDirectory(const std::filesystem::path& directory) const;

    // The system's calls; they keep no state.
    static const FileOutput& system();
};

}  // namespace quorvel
