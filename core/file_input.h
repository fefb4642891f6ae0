#pragma once

#include <filesystem>
#include <string>

namespace quorvel {

enum class FileRead {
    read,        // the whole file is in the bytes
    missing,     // there is no file of that name (nor the directory it would be in)
    unreadable,  // it is there but cannot be read: not a regular file, no permission, an I/O error
};

// Reads a whole regular file without throwing. A directory, a pipe or a device is unreadable (and is
// never waited on); `bytes` is cleared unless the result is `read`.
FileRead readWholeFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace quorvel
