#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/core_errors.h"

namespace quorvel {

namespace {

bool writeAll(const FileOutput& output, int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = output.write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

ErrorCode writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                              unsigned mode, const FileOutput& output) {
    std::filesystem::path directory = target.parent_path();
    if (directory.empty())
        directory = ".";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        return kFileWriteFailed;

    std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return kFileWriteFailed;
    const bool written =
        ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(output, fd, bytes) && output.sync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return kFileWriteFailed;
    }
    output.syncDirectory(directory);
    return kSuccess;
}

}  // namespace quorvel
