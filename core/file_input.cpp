#include "core/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

FileRead readWholeFile(const std::filesystem::path& file, std::string& bytes) {
    bytes.clear();
    // Not blocking, so that a pipe put in the file's place is refused instead of waited on.
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::missing : FileRead::unreadable;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return FileRead::unreadable;
    std::string content;
    content.resize(static_cast<std::size_t>(status.st_size));
    std::size_t length = 0;
    for (;;) {
        // A file that grows while it is read is read to its end.
        if (length == content.size())
            content.resize(content.size() + 4096);
        const ssize_t n = ::read(fd.get(), content.data() + length, content.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileRead::unreadable;
        if (n == 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    content.resize(length);
    bytes = std::move(content);
    return FileRead::read;
}

}  // namespace quorvel
