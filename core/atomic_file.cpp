/*
 * Replaces files by way of a temporary file beside the target. The PendingFile constructor
 * creates, locks, fills and flushes it and records the outcome in written_; commit() renames it,
 * and discard() cleans up whatever was not committed. The lock held meanwhile is what
 * removeStaleTemporaryFiles tests to tell a living writer's file from an abandoned one.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

#include "core/core_errors.h"

namespace quorvel {

namespace {

// The XXXXXX that mkostemp replaces.
constexpr std::size_t kUniqueLength = 6;

// A write may take only part of the bytes: of 10 it may take 4, and the loop goes on with the
// other 6. A result of 0 counts as failure, so the loop cannot spin.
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

std::string temporaryPrefix(std::string_view name) {
    return "." + std::string(name) + ".";
}

bool isTemporaryOf(std::string_view file, std::string_view name) {
    const std::string prefix = temporaryPrefix(name);
    // For "db.dat" the prefix ".db.dat." has 8 characters, so only names of exactly 14 can match.
    if (file.size() != prefix.size() + kUniqueLength || !file.starts_with(prefix))
        return false;
    return std::all_of(file.begin() + static_cast<std::ptrdiff_t>(prefix.size()), file.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A temporary file that no living writer holds is removed; one that is locked is being written.
void removeIfAbandoned(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO
    // that happens to bear such a name.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(file.c_str());
    ::close(fd);
}

}  // namespace

PendingFile::PendingFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         unsigned mode, const FileOutput& output)
    : target_(target), output_(&output) {
    std::filesystem::path directory = target.parent_path();
    if (directory.empty())
        directory = ".";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        return;
    // The temporary file lies in the target's own directory because rename cannot cross file
    // systems.
    std::string pattern =
        (directory / (temporaryPrefix(target.filename().string()) + std::string(kUniqueLength, 'X')))
            .string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        return;
    // mkostemp has put the real name into pattern. path_ is set only now, so a failed creation
    // leaves discard() nothing to unlink.
    path_ = pattern;
    // A writer that cannot lock still writes; only the clean-up of a later start could then take its file.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    // mkostemp creates the file with mode 0600, so the wanted permission is set explicitly, and
    // the umask does not apply to fchmod. The first failing step skips the rest.
    written_ = ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 && writeAll(output, fd_, bytes) &&
               output.sync(fd_) == 0;
    if (!written_)
        discard();
}

PendingFile::~PendingFile() {
    discard();
}

bool PendingFile::commit() {
    if (!written_)
        return false;
    // The lock goes with the descriptor, after the rename, so the file is never unlocked under its
    // temporary name. The bytes are on the disk already, so a failing close loses nothing.
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    // With path_ empty and fd_ at -1, the destructor's discard() does nothing to the committed
    // file.
    path_.clear();
    written_ = false;
    std::filesystem::path directory = target_.parent_path();
    // Flushes the directory entry, so that the rename itself survives a crash; the outcome does
    // not change the result.
    output_->syncDirectory(directory.empty() ? "." : directory);
    return true;
}

// Resets the members after the clean-up, so a second call, as from the destructor after a failed
// commit, finds nothing to do.
void PendingFile::discard() {
    if (!path_.empty())
        ::unlink(path_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
    written_ = false;
}

ErrorCode writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                              unsigned mode, const FileOutput& output) {
    PendingFile file(target, bytes, mode, output);
    return file.commit() ? kSuccess : kFileWriteFailed;
}

void removeStaleTemporaryFiles(const std::filesystem::path& directory,
                               std::initializer_list<std::string_view> names) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string file = it->path().filename().string();
        if (std::any_of(names.begin(), names.end(),
                        [&](std::string_view name) { return isTemporaryOf(file, name); }))
            removeIfAbandoned(it->path());
    }
}

void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace quorvel
