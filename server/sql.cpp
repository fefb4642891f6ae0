/*
 * Opens the engine that a store URI names and converts result cells to the type a caller asks for.
 * A cell that cannot be converted gives a default value rather than an error, but a column index
 * past the row throws, since values.at checks it.
 */
#include "server/sql.h"

#include "server/postgresql_connection.h"
#include "server/sqlite_connection.h"

namespace quorvel::server {

namespace {

// bytes() returns a reference, so its empty answer needs an object that outlives the call.
const Bytes kNoBytes;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::int64_t SqlRow::integer(std::size_t column) const {
    const SqlValue& value = values.at(column);
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    if (const auto* text = std::get_if<std::string>(&value)) {
        try {
            // Parsing stops at the first character that is not part of the number, so "12.50"
            // gives 12. Text without a leading number, or with one out of range, throws and
            // becomes 0.
            return std::stoll(*text);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::string SqlRow::text(std::size_t column) const {
    const SqlValue& value = values.at(column);
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return {};
}

const Bytes& SqlRow::bytes(std::size_t column) const {
    const auto* bytes = std::get_if<Bytes>(&values.at(column));
    return bytes ? *bytes : kNoBytes;
}

std::unique_ptr<SqlConnection> openSqlConnection(const std::string& uri, std::string& error) {
    // 7 is the length of "sqlite:", so sqlite:data.db opens data.db.
    if (startsWith(uri, "sqlite:"))
        return openSqliteConnection(uri.substr(7), error);
    if (startsWith(uri, "postgresql://") || startsWith(uri, "postgres://"))
        return openPostgresqlConnection(uri, error);
    error = "unknown store \"" + uri + "\" (expected sqlite:PATH or postgresql://...)";
    return nullptr;
}

}  // namespace quorvel::server
