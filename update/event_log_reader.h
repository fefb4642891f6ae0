#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel {

enum class LogRecordKind { start, exit, programmer, identify, programming, updateError, logDeleted, unknown };

// One record of "log.dat" as found in the file.
struct LogRecord {
    LogRecordKind kind = LogRecordKind::unknown;
    std::uint32_t tag = 0;
    std::size_t offset = 0;             // where the record starts in the file
    std::optional<std::uint32_t> time;  // none when the record is too short to hold one
    std::vector<std::uint32_t>
        words;  // the whole words after the time (for the 60-byte kinds, the first five)
    std::vector<std::uint32_t> codes;  // the eight device codes of the 60-byte kinds
    bool cutOff = false;               // the file ends inside the record
};

// The kind's name as the command line prints it ("start", ..., "logDeleted", "unknown").
std::string_view logRecordKindName(LogRecordKind kind);
LogRecordKind logRecordKind(std::uint32_t tag);

// Splits the bytes of a log into its records by the length in each tag. A record of an unknown tag is
// returned as such and skipped by its length; a record that the end of the bytes cuts off is the last one.
std::vector<LogRecord> decodeEventLog(std::span<const std::uint8_t> bytes);

}  // namespace quorvel
