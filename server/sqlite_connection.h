#pragma once

#include <memory>
#include <string>

#include "server/sql.h"

namespace quorvel::server {

// A connection to an SQLite file in WAL mode, created when missing; none with `error` set when the file
// cannot be opened.
std::unique_ptr<SqlConnection> openSqliteConnection(const std::string& path, std::string& error);

}  // namespace quorvel::server
