#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "core/error_code.h"
#include "core/file_output.h"

namespace quorvel {

// Tags of the records of "log.dat"; the low 16 bits of a tag are the number of bytes after it.
inline constexpr std::uint32_t kStartRecord = 0x47FE0010;
inline constexpr std::uint32_t kExitRecord = 0x1ED20010;
inline constexpr std::uint32_t kProgrammerRecord = 0x5E3F0010;
inline constexpr std::uint32_t kIdentifyRecord = 0x22320038;
inline constexpr std::uint32_t kProgrammingRecord = 0x311C0038;
inline constexpr std::uint32_t kUpdateErrorRecord = 0x37C10008;
inline constexpr std::uint32_t kLogDeletedRecord = 0x7645000C;

// Never stands in the file; appended behind the log's bytes when they are read for upload.
inline constexpr std::uint32_t kLogEndTag = 0x7E440000;

// The program version written into every StartRecord.
inline constexpr std::uint32_t kLogProgramVersion = 0x05010002;

// The most log bytes one upload carries; a destination holds this plus the end tag.
inline constexpr std::size_t kLogUploadLimit = 0x1000000;
inline constexpr std::size_t kLogUploadBufferSize = kLogUploadLimit + 4;

constexpr std::size_t recordSize(std::uint32_t tag) {
    return 4 + (tag & 0xFFFFu);
}

// The four identity values of a remote in the order its identification reports them (id0, id1, remote id,
// id3), and the eight device codes (model ids, -1 for an empty key).
using RemoteIdentity = std::array<std::uint32_t, 4>;
using DeviceCodes = std::array<std::int32_t, 8>;

// The append-only usage log "log.dat". Every record is assembled whole and written with one write; the
// file is opened and closed for each, so it is complete after every call. A log that cannot be opened or
// written is skipped silently: no operation reports an error or stops its caller.
class EventLog {
  public:
    // Seconds since 1970-01-01 UTC, as the record's time word.
    using Clock = std::function<std::uint32_t()>;
    static std::uint32_t systemTime();

    EventLog() = default;
    explicit EventLog(std::filesystem::path file, Clock clock = systemTime)
        : file_(std::move(file)), clock_(std::move(clock)) {}

    void bind(std::filesystem::path file) { file_ = std::move(file); }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The calls through which records reach the disk.
    void setOutput(const FileOutput& output) { output_ = &output; }
    const std::filesystem::path& file() const { return file_; }

    // Appends the bytes unchanged, creating the file when missing. A write cut short is taken back, so the
    // file never ends inside a record.
    void append(std::span<const std::uint8_t> bytes);

    void start(std::uint32_t id, std::uint32_t version, std::uint32_t databaseDate);
    void exit(std::uint32_t identifications, std::uint32_t failures, std::uint32_t successes);
    void programmer(std::uint32_t versionHigh, std::uint32_t versionLow, std::uint32_t serial);
    void identify(std::uint32_t lookupResult, const RemoteIdentity& identity, const DeviceCodes& codes);
    void programming(ErrorCode result, const RemoteIdentity& identity, const DeviceCodes& codes);
    void updateError(ErrorCode code);

    // Deletes the file (a missing one is no error) and starts the new one with a LogDeletedRecord.
    void deleteLog(std::uint32_t id, std::uint32_t value);

    // Copies at most kLogUploadLimit bytes from the start of the file into `destination`, then the end tag,
    // and returns the bytes written (copied + 4). Without a file only the end tag is written. A destination
    // smaller than kLogUploadBufferSize takes what fits before the end tag; one below 4 bytes gets nothing.
    std::size_t readForUpload(std::span<std::uint8_t> destination) const;

  private:
    void writeRecord(std::uint32_t tag, std::span<const std::uint32_t> words);

    std::filesystem::path file_;
    Clock clock_ = systemTime;
    const FileOutput* output_ = &FileOutput::system();
};

}  // namespace quorvel
