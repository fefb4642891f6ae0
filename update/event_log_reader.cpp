/*
 * Splits the raw bytes of a log into records and names their kinds. The decoder walks from tag to
 * tag, taking each record's length from the tag itself, so it can step over kinds it does not
 * know. One table links tags, kinds and names for both lookups. Nothing is rejected: damaged or
 * short input shows up as unknown or cut-off records.
 */
#include "update/event_log_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "update/event_log.h"

namespace quorvel {

namespace {

struct KindEntry {
    std::uint32_t tag;
    LogRecordKind kind;
    std::string_view name;
};

// The unknown kind has no row; both lookups return it when their search finds nothing.
constexpr std::array<KindEntry, 7> kKinds = {{
    {kStartRecord, LogRecordKind::start, "start"},
    {kExitRecord, LogRecordKind::exit, "exit"},
    {kProgrammerRecord, LogRecordKind::programmer, "programmer"},
    {kIdentifyRecord, LogRecordKind::identify, "identify"},
    {kProgrammingRecord, LogRecordKind::programming, "programming"},
    {kUpdateErrorRecord, LogRecordKind::updateError, "updateError"},
    {kLogDeletedRecord, LogRecordKind::logDeleted, "logDeleted"},
}};

// One leading word and the four identity values; the codes therefore start at byte 8 + 5 * 4 = 28
// of a record.
constexpr std::size_t kWordsBeforeCodes = 5;

// Reads four bytes, lowest first, without a bounds check: callers make sure that offset + 4 lies
// within the bytes.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | bytes[offset + i];
    return value;
}

}  // namespace

std::string_view logRecordKindName(LogRecordKind kind) {
    const auto entry =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const KindEntry& e) { return e.kind == kind; });
    return entry == kKinds.end() ? "unknown" : entry->name;
}

LogRecordKind logRecordKind(std::uint32_t tag) {
    const auto entry =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const KindEntry& e) { return e.tag == tag; });
    return entry == kKinds.end() ? LogRecordKind::unknown : entry->kind;
}

std::vector<LogRecord> decodeEventLog(std::span<const std::uint8_t> bytes) {
    std::vector<LogRecord> records;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        LogRecord record;
        record.offset = offset;
        const std::size_t available = bytes.size() - offset;
        // Too short even for a tag: the rest is reported as a cut-off record of unknown kind with
        // tag 0.
        if (available < 4) {
            record.cutOff = true;
            records.push_back(std::move(record));
            break;
        }
        record.tag = wordAt(bytes, offset);
        record.kind = logRecordKind(record.tag);
        // At least 4 even when the tag's low half is 0, so the walk moves forward on any input.
        const std::size_t size = recordSize(record.tag);
        record.cutOff = available < size;
        const std::size_t present = std::min(size, available);
        if (present >= 8)
            record.time = wordAt(bytes, offset + 4);
        const bool withCodes =
            record.kind == LogRecordKind::identify || record.kind == LogRecordKind::programming;
        // Only whole words are taken. An identify record cut off after 30 bytes yields its five
        // words, the last ending at byte 28, and no codes; the 2 bytes left over are dropped.
        for (std::size_t at = 8; at + 4 <= present; at += 4) {
            const std::uint32_t word = wordAt(bytes, offset + at);
            if (withCodes && (at - 8) / 4 >= kWordsBeforeCodes) {
                record.codes.push_back(word);
            } else {
                record.words.push_back(word);
            }
        }
        records.push_back(std::move(record));
        // Asked of the stored record, since the local one has been moved from.
        if (records.back().cutOff)
            break;
        offset += size;
    }
    return records;
}

}  // namespace quorvel
