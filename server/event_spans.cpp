#include "server/event_spans.h"

#include <algorithm>
#include <map>
#include <string>

#include "server/content_digest.h"
#include "update/event_log.h"

namespace quorvel::server {

namespace {

// Runs per INSERT statement: one for nearly every exchange, and well below either engine's limit of bound
// parameters for a log whose new records are scattered.
constexpr std::size_t kSpansPerStatement = 200;

std::span<const std::uint8_t> recordBytes(std::span<const std::uint8_t> bytes, const LogRecord& record) {
    const std::size_t end = std::min(bytes.size(), record.offset + recordSize(record.tag));
    return bytes.subspan(record.offset, end - record.offset);
}

// A run of new records: records[first, last) of the uploaded log.
struct Span {
    std::size_t first;
    std::size_t last;
};

}  // namespace

std::vector<StoredRecord> spanRecords(std::int64_t logOffset, std::span<const std::uint8_t> records) {
    std::vector<StoredRecord> stored;
    for (LogRecord& record : decodeEventLog(records)) {
        const auto raw = recordBytes(records, record);
        record.offset += static_cast<std::size_t>(logOffset);
        stored.push_back({std::move(record), raw});
    }
    return stored;
}

std::optional<SqlError> storeEventSpans(SqlConnection& sql, std::int64_t installation,
                                        std::int64_t generation, std::span<const std::uint8_t> log,
                                        const std::vector<LogRecord>& records, std::int64_t now, bool& fresh,
                                        std::int64_t& stored) {
    SqlResult held;
    const SqlValue key[] = {installation, generation};
    if (auto error = sql.execute(
            "SELECT log_offset, records FROM event_spans WHERE installation_id = ? AND generation = ?", key,
            &held))
        return error;
    fresh = held.rows.empty();
    // The records stored already by offset and bytes: the same record when both are the same.
    std::multimap<std::size_t, Bytes> known;
    for (const SqlRow& row : held.rows) {
        for (const StoredRecord& record : spanRecords(row.integer(0), row.bytes(1)))
            known.emplace(record.record.offset, Bytes(record.raw.begin(), record.raw.end()));
    }
    const auto isKnown = [&](const LogRecord& record) {
        const auto raw = recordBytes(log, record);
        const auto [begin, end] = known.equal_range(record.offset);
        return std::any_of(begin, end, [&](const auto& entry) {
            return std::equal(entry.second.begin(), entry.second.end(), raw.begin(), raw.end());
        });
    };
    std::vector<Span> spans;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (isKnown(records[i]))
            continue;
        if (!spans.empty() && spans.back().last == i)
            ++spans.back().last;
        else
            spans.push_back({i, i + 1});
        ++stored;
    }
    for (std::size_t first = 0; first < spans.size(); first += kSpansPerStatement) {
        const std::size_t count = std::min(kSpansPerStatement, spans.size() - first);
        std::string statement =
            "INSERT INTO event_spans (installation_id, generation, log_offset, records_digest, records, "
            "record_count, first_time, last_time, received_at) VALUES ";
        std::vector<SqlValue> params;
        for (std::size_t s = first; s < first + count; ++s) {
            const LogRecord& head = records[spans[s].first];
            const LogRecord& tail = records[spans[s].last - 1];
            const auto bytes =
                log.subspan(head.offset, tail.offset + recordBytes(log, tail).size() - head.offset);
            std::optional<std::int64_t> firstTime, lastTime;
            for (std::size_t i = spans[s].first; i < spans[s].last; ++i) {
                if (!records[i].time)
                    continue;
                const std::int64_t time = *records[i].time;
                firstTime = std::min(firstTime.value_or(time), time);
                lastTime = std::max(lastTime.value_or(time), time);
            }
            statement += s > first ? ", (?, ?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?, ?)";
            params.emplace_back(installation);
            params.emplace_back(generation);
            params.emplace_back(static_cast<std::int64_t>(head.offset));
            params.emplace_back(contentDigest(bytes));
            params.emplace_back(Bytes(bytes.begin(), bytes.end()));
            params.emplace_back(static_cast<std::int64_t>(spans[s].last - spans[s].first));
            for (const auto& time : {firstTime, lastTime}) {
                SqlValue value;
                if (time)
                    value = *time;
                params.push_back(value);
            }
            params.emplace_back(now);
        }
        if (auto error = sql.execute(statement, params))
            return error;
    }
    return std::nullopt;
}

}  // namespace quorvel::server
