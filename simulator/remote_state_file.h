#pragma once

#include <filesystem>
#include <functional>

#include "core/error_code.h"
#include "core/file_output.h"
#include "simulator/simulated_remote.h"

namespace quorvel {

// $XDG_STATE_HOME/quorvel/simulator, with ~/.local/state when XDG_STATE_HOME is unset or not absolute;
// empty when neither that nor HOME is known. `environment` returns a variable's value or nullptr.
std::filesystem::path simulatorStateDirectory(const std::function<const char*(const char*)>& environment);

// The file that keeps one profile's remote between runs of the program: "QVSR", format 1, the family,
// the saved word, the 32 KiB of memory, and a CRC-32 of everything before it (all words little-endian).
class RemoteStateFile {
  public:
    static constexpr std::uint32_t kMagic = 0x52535651;  // "QVSR"
    static constexpr std::uint32_t kFormat = 1;
    static constexpr std::size_t kFileSize = 16 + kRemoteMemorySize + 4;

    explicit RemoteStateFile(std::filesystem::path path, const FileOutput& output = FileOutput::system())
        : path_(std::move(path)), output_(&output) {}
    const std::filesystem::path& path() const { return path_; }

    // Fills the remote from the file. `found` is false (and the remote untouched) when there is no file;
    // a damaged file, or one of another family, is kSimStateCorrupt and leaves the remote untouched too.
    ErrorCode load(SimulatedRemote& remote, bool& found) const;
    // Replaces the file atomically; kSimStateWriteFailed keeps the previous file.
    ErrorCode save(const SimulatedRemote& remote) const;
    // Removes the file, so that the remote starts from its factory contents.
    ErrorCode remove() const;

  private:
    std::filesystem::path path_;
    const FileOutput* output_;
};

}  // namespace quorvel
