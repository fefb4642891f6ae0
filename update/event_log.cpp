/*
 * Turns usage events into records of 32-bit words and appends them to one file. The event methods
 * put their words in a fixed order and pass them with a tag to writeRecord, which adds the time
 * and hands the finished bytes to append. The low half of the tag decides how many bytes go out,
 * so tag and word count must agree. Reading for upload copies the stored bytes without looking at
 * the records.
 */
#include "update/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace quorvel {

namespace {

// Lowest byte first whatever the host's order: 0x47FE0010 is stored as 10 00 FE 47.
void putWord(std::uint8_t* out, std::uint32_t word) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// The words after the time of the 60-byte kinds: one word, the identity, the eight codes unchanged.
std::array<std::uint32_t, 13> sixtyByteWords(std::uint32_t first, const RemoteIdentity& identity,
                                             const DeviceCodes& codes) {
    // 1 + 4 + 8 = 13 words; with the tag and the time that makes 15 words, the 60 bytes that
    // recordSize gives for a tag ending in 0x0038.
    std::array<std::uint32_t, 13> words{};
    words[0] = first;
    std::copy(identity.begin(), identity.end(), words.begin() + 1);
    std::transform(codes.begin(), codes.end(), words.begin() + 5,
                   [](std::int32_t code) { return static_cast<std::uint32_t>(code); });
    return words;
}

}  // namespace

std::uint32_t EventLog::systemTime() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

void EventLog::append(std::span<const std::uint8_t> bytes) {
    if (file_.empty())
        return;
    constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC;
    // A log this call creates is removed again when its first record fails, so no empty log stays behind.
    bool created = false;
    // Tried without O_CREAT first, so that a log that was already there can be told from one made
    // here; only the latter may be unlinked after a failure.
    int fd = ::open(file_.c_str(), kAppend);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail when another process created the file in between. The record is
        // then dropped, and that file is not mistaken for one created here.
        fd = ::open(file_.c_str(), kAppend | O_CREAT | O_EXCL, 0644);
        created = fd >= 0;
    }
    if (fd < 0)
        return;
    // The size before the write is what a failed append to an existing log is cut back to.
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    ssize_t written;
    do {
        // An interrupted write is repeated. A short one is not continued but counts as failed
        // below.
        written = output_->write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const bool failed = written != static_cast<ssize_t>(bytes.size());
    if (failed && sized && !created) {
        // Nothing more can be done when taking the partial record back fails as well.
        [[maybe_unused]] const int restored = ::ftruncate(fd, before.st_size);
    }
    ::close(fd);
    if (failed && created)
        ::unlink(file_.c_str());
}

void EventLog::writeRecord(std::uint32_t tag, std::span<const std::uint32_t> words) {
    // Room for the longest kind, 60 bytes; recordSize decides how much of it is written.
    std::array<std::uint8_t, 64> record{};
    putWord(record.data(), tag);
    // An empty clock falls back to the system time.
    putWord(record.data() + 4, clock_ ? clock_() : systemTime());
    for (std::size_t i = 0; i < words.size(); ++i)
        putWord(record.data() + 8 + 4 * i, words[i]);
    append(std::span(record.data(), recordSize(tag)));
}

void EventLog::start(std::uint32_t id, std::uint32_t version, std::uint32_t databaseDate) {
    const std::array<std::uint32_t, 3> words = {id, version, databaseDate};
    writeRecord(kStartRecord, words);
}

void EventLog::exit(std::uint32_t identifications, std::uint32_t failures, std::uint32_t successes) {
    const std::array<std::uint32_t, 3> words = {identifications, failures, successes};
    writeRecord(kExitRecord, words);
}

void EventLog::programmer(std::uint32_t versionHigh, std::uint32_t versionLow, std::uint32_t serial) {
    const std::array<std::uint32_t, 3> words = {versionHigh, versionLow, serial};
    writeRecord(kProgrammerRecord, words);
}

void EventLog::identify(std::uint32_t lookupResult, const RemoteIdentity& identity,
                        const DeviceCodes& codes) {
    writeRecord(kIdentifyRecord, sixtyByteWords(lookupResult, identity, codes));
}

void EventLog::programming(ErrorCode result, const RemoteIdentity& identity, const DeviceCodes& codes) {
    writeRecord(kProgrammingRecord, sixtyByteWords(result, identity, codes));
}

void EventLog::updateError(ErrorCode code) {
    const std::array<std::uint32_t, 1> words = {code};
    writeRecord(kUpdateErrorRecord, words);
}

void EventLog::deleteLog(std::uint32_t id, std::uint32_t value) {
    // unlink, not remove: a directory standing where the log belongs is never deleted.
    if (!file_.empty())
        ::unlink(file_.c_str());
    const std::array<std::uint32_t, 2> words = {id, value};
    writeRecord(kLogDeletedRecord, words);
}

std::size_t EventLog::readForUpload(std::span<std::uint8_t> destination) const {
    if (destination.size() < 4)
        return 0;
    // Room for the end tag is set aside first: a destination of 10 bytes takes 6 bytes of log. The
    // size check above keeps this subtraction from wrapping.
    const std::size_t limit = std::min(kLogUploadLimit, destination.size() - 4);
    std::size_t copied = 0;
    const int fd = file_.empty() ? -1 : ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (copied < limit) {
            const ssize_t n = ::read(fd, destination.data() + copied, limit - copied);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file and a read error both end the copy; the end tag then follows whatever
            // was read.
            if (n <= 0)
                break;
            copied += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    putWord(destination.data() + copied, kLogEndTag);
    return copied + 4;
}

}  // namespace quorvel
