#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::server {

using Bytes = std::vector<std::uint8_t>;

// One bound parameter or one result cell. Text and bytes are distinct so that each engine binds them with
// its own types (TEXT and BLOB, text and BYTEA).
using SqlValue = std::variant<std::monostate, std::int64_t, std::string, Bytes>;

struct SqlRow {
    std::vector<SqlValue> values;

    bool isNull(std::size_t column) const {
        return std::holds_alternative<std::monostate>(values.at(column));
    }
    std::int64_t integer(std::size_t column) const;  // 0 for NULL
    std::string text(std::size_t column) const;      // "" for NULL; an integer as its decimal digits
    const Bytes& bytes(std::size_t column) const;    // empty for anything but bytes
};

struct SqlResult {
    std::vector<std::string> columns;
    std::vector<SqlRow> rows;
    std::int64_t changedRows = 0;  // rows inserted, updated or deleted by the statement
};

// A failed statement: the engine's own message, and whether the engine could not be reached at all (lost
// connection, server stopped), as opposed to a statement it refused.
struct SqlError {
    std::string message;
    bool unavailable = false;
};

// One connection to one engine. Statements are written with "?" placeholders and every value travels as a
// bound parameter: nothing from outside is ever put into the text of a statement. A connection is used by
// one thread at a time.
class SqlConnection {
  public:
    virtual ~SqlConnection() = default;

    // Runs one statement; none on success with its rows in `result` (which may be null).
    virtual std::optional<SqlError> execute(std::string_view sql, std::span<const SqlValue> params,
                                            SqlResult* result = nullptr) = 0;
    // A transaction that will write: takes the write lock at once where the engine has one (SQLite), so
    // that two writers never deadlock over an upgrade.
    virtual std::optional<SqlError> beginWrite() = 0;
    virtual std::optional<SqlError> beginRead() = 0;
    virtual std::optional<SqlError> commit() = 0;
    virtual void rollback() = 0;
    // Adds rows to `table` (a name of our own schema, never from outside): `values` holds them one after
    // another, one value per column. For many rows at once: PostgreSQL takes them as one COPY in its binary
    // format, so no statement has to be planned and started for them; SQLite through INSERT statements.
    // Numbers go to BIGINT columns, text to TEXT, bytes to BYTEA. No check for rows stored already.
    virtual std::optional<SqlError> insertRows(std::string_view table,
                                               std::span<const std::string_view> columns,
                                               std::span<const SqlValue> values) = 0;
    // Serialises schema migrations of several processes on one engine; inside a write transaction.
    virtual std::optional<SqlError> lockForMigration() = 0;
    // "sqlite" or "postgresql".
    virtual std::string_view engineName() const = 0;
};

// insertRows as INSERT statements of many rows each, every value a bound parameter; `suffix` ends each
// statement (" ON CONFLICT DO NOTHING" to keep the rows stored already).
std::optional<SqlError> insertRowsByStatements(SqlConnection& connection, std::string_view table,
                                               std::span<const std::string_view> columns,
                                               std::span<const SqlValue> values,
                                               std::string_view suffix = {});

// Opens a connection for a store URI: "sqlite:PATH" or "postgresql://..." (also "postgres://...").
std::unique_ptr<SqlConnection> openSqlConnection(const std::string& uri, std::string& error);

}  // namespace quorvel::server
