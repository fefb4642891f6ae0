#include "server/sql.h"

#include <algorithm>

#include "server/postgresql_connection.h"
#include "server/sqlite_connection.h"

namespace quorvel::server {

namespace {

// bytes() returns a reference, so its empty answer needs an object that outlives the call.
const Bytes kNoBytes;

// Rows per INSERT statement: few round trips, well below either engine's limit of bound parameters.
constexpr std::size_t kParamsPerStatement = 2000;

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

std::optional<SqlError> insertRowsByStatements(SqlConnection& connection, std::string_view table,
                                               std::span<const std::string_view> columns,
                                               std::span<const SqlValue> values, std::string_view suffix) {
    std::string head = "INSERT INTO " + std::string(table) + " (";
    std::string tuple = "(";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        head += (c ? ", " : "") + std::string(columns[c]);
        tuple += c ? ", ?" : "?";
    }
    head += ") VALUES ";
    tuple += ")";
    const std::size_t perStatement = std::max<std::size_t>(1, kParamsPerStatement / columns.size());
    const std::size_t rows = values.size() / columns.size();
    for (std::size_t first = 0; first < rows; first += perStatement) {
        const std::size_t count = std::min(perStatement, rows - first);
        std::string statement = head;
        for (std::size_t r = 0; r < count; ++r)
            statement += (r ? ", " : "") + tuple;
        statement += suffix;
        if (auto error =
                connection.execute(statement, values.subspan(first * columns.size(), count * columns.size())))
            return error;
    }
    return std::nullopt;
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
