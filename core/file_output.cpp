/*
 * Passes writes and syncs straight to the POSIX calls, whose results and errno reach the caller
 * except from the directory sync.
 */
#include "core/file_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

ssize_t FileOutput::write(int fd, const void* bytes, std::size_t size) const {
    return ::write(fd, bytes, size);
}

int FileOutput::sync(int fd) const {
    return ::fsync(fd);
}

void FileOutput::syncDirectory(const std::filesystem::path& directory) const {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

const FileOutput& FileOutput::system() {
    // Built on the first call, then shared by every caller.
    static const FileOutput calls;
    return calls;
}

}  // namespace quorvel
