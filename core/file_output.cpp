#include "core/file_output.h"

#include <unistd.h>

namespace quorvel {

ssize_t FileOutput::write(int fd, const void* bytes, std::size_t size) const {
    return ::write(fd, bytes, size);
}

int FileOutput::sync(int fd) const {
    return ::fsync(fd);
}

const FileOutput& FileOutput::system() {
    static const FileOutput calls;
    return calls;
}

}  // namespace quorvel
