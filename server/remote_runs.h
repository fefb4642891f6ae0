#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/sql.h"
#include "update/event_log_reader.h"

namespace quorvel::server {

// Stores the identification and programming records of one uploaded log a second time, decoded into the
// columns the dashboard counts by (result, remote, family, the eight device codes, and the programmer that
// the same program run logged last before a programming run). Inside the exchange's transaction, so the
// two tables never disagree; a record already stored (same installation, generation and offset) is kept.
// `fresh`: no record of this generation is stored (in event_spans, so none here either), and none can be
// added by another exchange meanwhile; the rows then go in without the check for ones stored already.
std::optional<SqlError> storeRemoteRuns(SqlConnection& sql, std::int64_t installation,
                                        std::int64_t generation, bool fresh,
                                        const std::vector<LogRecord>& records);

}  // namespace quorvel::server
