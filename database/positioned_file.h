#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

// A regular file opened for reading at given offsets, by several threads at once.
class PositionedFile {
  public:
    PositionedFile() = default;
    PositionedFile(const PositionedFile&) = delete;
    PositionedFile& operator=(const PositionedFile&) = delete;
    ~PositionedFile();

    // False when the file cannot be opened or is not a regular file: a directory would read as a file cut
    // short, and a pipe or a device could block the load or never end. A pipe is opened without blocking,
    // so that one without a writer is refused rather than waited on.
    bool open(const std::string& path);
    std::uint64_t size() const { return size_; }
    // Reads exactly `size` bytes from `offset`; false when the file ends before or cannot be read.
    bool readAt(std::uint64_t offset, std::uint8_t* target, std::size_t size) const;
    // The whole file mapped for reading, so that a stream can be handed to a decompressor at once without
    // copying it into memory of the process's own; empty where it cannot be mapped. Valid while the file is
    // open.
    std::span<const std::uint8_t> map();

  private:
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    void* mapping_ = nullptr;
};

}  // namespace quorvel
