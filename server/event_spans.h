#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "server/sql.h"
#include "update/event_log_reader.h"

namespace quorvel::server {

// One record of a stored run of records (a row of event_spans), as the reader of the whole log found it.
struct StoredRecord {
    LogRecord record;                   // offset: where the record starts in its log
    std::span<const std::uint8_t> raw;  // the record's bytes as sent (a cut-off one as far as it came)
};

// The records of a run stored from `logOffset` on; `raw` points into `records`.
std::vector<StoredRecord> spanRecords(std::int64_t logOffset, std::span<const std::uint8_t> records);

// Stores the records of one uploaded log (`records` decoded from `log`) that its installation's generation
// does not hold yet, as one row per run of consecutive new records; inside the exchange's transaction, which
// holds the installation's row, so no other exchange adds to the generation meanwhile. `fresh`: the
// generation held nothing (the usual case, a log after a delete order). `stored`: the records added.
std::optional<SqlError> storeEventSpans(SqlConnection& sql, std::int64_t installation,
                                        std::int64_t generation, std::span<const std::uint8_t> log,
                                        const std::vector<LogRecord>& records, std::int64_t now, bool& fresh,
                                        std::int64_t& stored);

}  // namespace quorvel::server
