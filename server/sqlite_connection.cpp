#include "server/sqlite_connection.h"

#include <sqlite3.h>

#include <unordered_map>

namespace quorvel::server {

namespace {

// Writers wait this long for one another (several serve processes on one file) before a statement fails.
constexpr int kBusyTimeoutMs = 10000;

class SqliteConnection final : public SqlConnection {
  public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override {
        // Statements are finalized first because sqlite3_close refuses a handle that still has
        // some open.
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    std::optional<SqlError> execute(std::string_view sql, std::span<const SqlValue> params,
                                    SqlResult* result) override {
        sqlite3_stmt* statement = prepared(sql);
        if (!statement)
            return failure();
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const SqlValue& value = params[i];
            int rc = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                rc = sqlite3_bind_int64(statement, index, *number);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                // SQLITE_TRANSIENT makes SQLite copy the value, so the binding does not depend on
                // the caller's memory.
                rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            } else if (const auto* bytes = std::get_if<Bytes>(&value)) {
                rc = sqlite3_bind_blob64(statement, index, bytes->data(), bytes->size(), SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(statement, index);
            }
            // failure() is evaluated before finish runs, so the code and message are read before
            // the reset can change them.
            if (rc != SQLITE_OK)
                return finish(statement, failure());
        }
        if (result) {
            *result = {};
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c)
                result->columns.emplace_back(sqlite3_column_name(statement, c));
        }
        // The loop runs to SQLITE_DONE even when the caller wants no result, since stepping is
        // what carries out the statement.
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                return finish(statement, failure());
            if (result)
                result->rows.push_back(readRow(statement));
        }
        if (result)
            result->changedRows = sqlite3_changes64(db_);
        return finish(statement, std::nullopt);
    }

    std::optional<SqlError> insertRows(std::string_view table, std::span<const std::string_view> columns,
                                       std::span<const SqlValue> values) override {
        return insertRowsByStatements(*this, table, columns, values);
    }

    std::optional<SqlError> beginWrite() override { return plain("BEGIN IMMEDIATE"); }
    // A reading transaction refuses every write, as PostgreSQL's READ ONLY does.
    std::optional<SqlError> beginRead() override {
        if (auto error = plain("PRAGMA query_only=1"))
            return error;
        // Set before BEGIN, so that a rollback after a failed BEGIN still lifts query_only.
        readOnly_ = true;
        return plain("BEGIN");
    }
    std::optional<SqlError> commit() override {
        // endRead runs whether or not COMMIT succeeded, and the error returned is that of COMMIT.
        auto error = plain("COMMIT");
        endRead();
        return error;
    }
    void rollback() override {
        // Autocommit is on when no transaction is open. That can also be so after an error such as
        // a full disk, on which SQLite may roll back by itself; a ROLLBACK would then fail.
        if (!sqlite3_get_autocommit(db_))
            plain("ROLLBACK");
        endRead();
    }
    // BEGIN IMMEDIATE already holds the one write lock of the file.
    std::optional<SqlError> lockForMigration() override { return std::nullopt; }
    std::string_view engineName() const override { return "sqlite"; }

    std::optional<SqlError> plain(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return failure();
        return std::nullopt;
    }

  private:
    void endRead() {
        if (readOnly_)
            plain("PRAGMA query_only=0");
        readOnly_ = false;
    }

    // Returns the cached statement for this exact text or compiles it. The map owns it until the
    // destructor runs. On failure nothing is cached, and execute reads the cause from the handle.
    sqlite3_stmt* prepared(std::string_view sql) {
        const std::string key(sql);
        if (const auto found = statements_.find(key); found != statements_.end())
            return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK)
            return nullptr;
        statements_.emplace(key, statement);
        return statement;
    }

    // Reads the row the statement stands on. The type is asked for per cell because SQLite keeps
    // it with the value, not with the column. Text and blobs are copied, as SQLite's pointers do
    // not outlast the next step or reset.
    static SqlRow readRow(sqlite3_stmt* statement) {
        SqlRow row;
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    row.values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, c)));
                    break;
                case SQLITE_FLOAT:
                    // SqlValue has no floating type, so the fraction is cut off: 2.9 becomes 2.
                    row.values.emplace_back(static_cast<std::int64_t>(sqlite3_column_double(statement, c)));
                    break;
                case SQLITE_TEXT:
                    row.values.emplace_back(
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
                    break;
                case SQLITE_BLOB: {
                    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, c));
                    row.values.emplace_back(Bytes(data, data + sqlite3_column_bytes(statement, c)));
                    break;
                }
                default:
                    row.values.emplace_back(std::monostate{});
            }
        }
        return row;
    }

    // The reset lets the cached statement run again. Bindings survive a reset, so they are cleared
    // too; otherwise a value of this call could reach the next one. The error passes through
    // unchanged.
    std::optional<SqlError> finish(sqlite3_stmt* statement, std::optional<SqlError> error) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return error;
    }

    // Must run right after the failing call, since a later call on the handle can replace the code
    // and message. A constraint violation, for example, is not among the listed codes and counts
    // as a refused statement.
    SqlError failure() const {
        const int code = sqlite3_errcode(db_);
        // A full disk or an I/O error means the store cannot take the write now; the statement is sound.
        const bool unavailable = code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_BUSY ||
                                 code == SQLITE_LOCKED || code == SQLITE_CANTOPEN;
        return {sqlite3_errmsg(db_), unavailable};
    }

    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    bool readOnly_ = false;
};

}  // namespace

std::unique_ptr<SqlConnection> openSqliteConnection(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the handle, which the one-thread rule of
    // SqlConnection allows.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // SQLite usually gives a handle even when opening fails; it holds the message and must still
    // be closed. sqlite3_close accepts null.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    auto connection = std::make_unique<SqliteConnection>(db);
    // WAL lets readers (the dashboard, the listing commands) run beside the one writer; FULL sync makes a
    // commit durable before the answer orders the client to delete its log.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        if (const auto failed = connection->plain(pragma)) {
            error = "cannot open " + path + ": " + failed->message;
            return nullptr;
        }
    }
    return connection;
}

}  // namespace quorvel::server
