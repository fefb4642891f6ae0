#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/sql.h"

namespace quorvel::server {

// One versioned step of the schema, from server/migrations/NNNN_name.sql.
struct Migration {
    std::int64_t version;
    std::string_view name;
    std::string_view sql;
};

// Every migration in the order of its version.
const std::vector<Migration>& migrations();

// Applies the migrations the store has not seen, each in its own transaction with its version recorded in
// schema_migrations; several processes starting at once apply each step once. `through`: the last version
// to apply (a store of an older version, to show that it upgrades whole). Returns the error, if any.
std::optional<std::string> migrate(SqlConnection& connection,
                                   std::int64_t through = std::numeric_limits<std::int64_t>::max());

// The statements of a migration file (split at the semicolons that end a line; comments dropped).
std::vector<std::string> migrationStatements(std::string_view sql);

}  // namespace quorvel::server
