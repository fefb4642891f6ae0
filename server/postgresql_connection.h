#pragma once

#include <memory>
#include <string>

#include "server/sql.h"

namespace quorvel::server {

// A connection to PostgreSQL by a libpq connection URI; none with `error` set when it cannot connect.
std::unique_ptr<SqlConnection> openPostgresqlConnection(const std::string& uri, std::string& error);

// The statement with its "?" placeholders numbered as PostgreSQL wants them ($1, $2, ...).
std::string numberPlaceholders(std::string_view sql);

}  // namespace quorvel::server
