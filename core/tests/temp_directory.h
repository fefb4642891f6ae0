/*
 * Gives a test its own scratch directory and whole-file helpers: a test builds paths with
 * operator/, fills them through writeFile and reads them back with readFile, and the directory
 * goes when the object does.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quorvel::testing {

// A fresh directory under the system's temporary directory, removed with everything in it at the end.
class TempDirectory {
  public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable string; path_
        // stays empty when it fails.
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDirectory() {
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    // An ofstream creates the file but not the directories above it.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace quorvel::testing
