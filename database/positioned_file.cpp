/*
 * Opens a regular file read-only and gives out its bytes by positioned reads or as one private
 * mapping. open() sets the descriptor and size that readAt() and map() depend on, and the
 * destructor releases mapping and descriptor. map() keeps its first successful mapping and returns
 * the same one afterwards.
 */
#include "database/positioned_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace quorvel {

PositionedFile::~PositionedFile() {
    if (mapping_)
        ::munmap(mapping_, static_cast<std::size_t>(size_));
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool PositionedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    // Asked of the descriptor rather than the path, so the file checked is the one that was
    // opened.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    descriptor_ = fd;
    size_ = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool PositionedFile::readAt(std::uint64_t offset, std::uint8_t* target, std::size_t size) const {
    while (size > 0) {
        // off_t is signed, and a larger offset would not survive the cast below.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        // pread moves no shared file position, which lets threads read side by side. It may return
        // fewer bytes than asked, so the loop goes on behind them; 0 means the end of the file.
        const ssize_t got = ::pread(descriptor_, target, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        target += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::span<const std::uint8_t> PositionedFile::map() {
    // mmap refuses a length of 0, so an empty file gives an empty span.
    if (!mapping_ && descriptor_ >= 0 && size_ > 0 && size_ <= std::numeric_limits<std::size_t>::max()) {
        void* mapped =
            ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, descriptor_, 0);
        if (mapped != MAP_FAILED) {
            mapping_ = mapped;
            // Every byte is read once, by several threads at once: ask for all of it now.
            ::madvise(mapping_, static_cast<std::size_t>(size_), MADV_WILLNEED);
        }
    }
    if (!mapping_)
        return {};
    return {static_cast<const std::uint8_t*>(mapping_), static_cast<std::size_t>(size_)};
}

}  // namespace quorvel
