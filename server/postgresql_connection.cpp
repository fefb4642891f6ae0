#include "server/postgresql_connection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace quorvel::server {

namespace {

// Type oids of the built-in types the schema uses (pg_type.h).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;

class PostgresqlConnection final : public SqlConnection {
  public:
    explicit PostgresqlConnection(PGconn* conn) : conn_(conn) {}
    ~PostgresqlConnection() override { PQfinish(conn_); }

    std::optional<SqlError> execute(std::string_view sql, std::span<const SqlValue> params,
                                    SqlResult* result) override {
        if (const auto lost = reconnectIfLost())
            return lost;
        const std::string* name = prepared(sql, params.size());
        if (!name)
            return failure(nullptr);
        // values holds pointers only: numbers live in texts, which is sized up front so that no
        // growth moves them, while text and bytes stay in params. All of them must outlive
        // PQexecPrepared.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size());
        // Format 0, the starting value, means text. libpq reads a length only for binary
        // parameters, so the other branches leave it at 0.
        std::vector<int> formats(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            const SqlValue& value = params[i];
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                texts[i] = std::to_string(*number);
                values[i] = texts[i].c_str();
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                values[i] = text->c_str();
            } else if (const auto* bytes = std::get_if<Bytes>(&value)) {
                values[i] = reinterpret_cast<const char*>(bytes->data());
                lengths[i] = static_cast<int>(bytes->size());
                formats[i] = 1;
                // A null pointer would be sent as NULL, and an empty vector may have a null
                // data(). Pointing at a static byte with length 0 sends an empty bytea instead.
                static const char kEmpty = 0;
                if (bytes->empty())
                    values[i] = &kEmpty;
            } else {
                values[i] = nullptr;
            }
        }
        // The last argument, 0, asks for the results as text, the form readResult parses.
        PGresult* res = PQexecPrepared(conn_, name->c_str(), static_cast<int>(params.size()), values.data(),
                                       lengths.data(), formats.data(), 0);
        const ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // The error is built before PQclear because its state and message are read from res.
            SqlError error = failure(res);
            PQclear(res);
            return error;
        }
        if (result)
            readResult(res, *result);
        PQclear(res);
        return std::nullopt;
    }

    std::optional<SqlError> insertRows(std::string_view table, std::span<const std::string_view> columns,
                                       std::span<const SqlValue> values) override {
        if (values.empty())
            return std::nullopt;
        if (const auto lost = reconnectIfLost())
            return lost;
        std::string sql = "COPY " + std::string(table) + " (";
        for (std::size_t c = 0; c < columns.size(); ++c)
            sql += (c ? ", " : "") + std::string(columns[c]);
        sql += ") FROM STDIN (FORMAT binary)";
        PGresult* res = PQexec(conn_, sql.c_str());
        const bool started = PQresultStatus(res) == PGRES_COPY_IN;
        std::optional<SqlError> error;
        if (!started)
            error = failure(res);
        PQclear(res);
        if (!started)
            return error;
        const std::string data = binaryCopy(columns.size(), values);
        const bool sent = PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1;
        if (PQputCopyEnd(conn_, sent ? nullptr : "not sent") != 1 && !error)
            error = failure(nullptr);
        // The outcome of the COPY, then the end of its results.
        while (PGresult* end = PQgetResult(conn_)) {
            if (PQresultStatus(end) != PGRES_COMMAND_OK && !error)
                error = failure(end);
            PQclear(end);
        }
        return error;
    }

    std::optional<SqlError> beginWrite() override { return plain("BEGIN"); }
    std::optional<SqlError> beginRead() override { return plain("BEGIN READ ONLY"); }
    std::optional<SqlError> commit() override { return plain("COMMIT"); }
    void rollback() override {
        // Nothing is sent on a dead connection, whose transaction the server abandons itself, or
        // when no transaction is open.
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            plain("ROLLBACK");
    }
    std::optional<SqlError> lockForMigration() override {
        // Any fixed key: every serve process of one store takes the same lock until its migration commits.
        return execute("SELECT pg_advisory_xact_lock(7364012)", {}, nullptr);
    }
    std::string_view engineName() const override { return "postgresql"; }

  private:
    std::optional<SqlError> plain(const char* sql) {
        if (const auto lost = reconnectIfLost())
            return lost;
        PGresult* res = PQexec(conn_, sql);
        std::optional<SqlError> error;
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            error = failure(res);
        PQclear(res);
        return error;
    }

    // A connection that the server dropped (restart, failover) is tried again once per statement; the
    // statements prepared on the old one are gone with it.
    std::optional<SqlError> reconnectIfLost() {
        if (PQstatus(conn_) == CONNECTION_OK)
            return std::nullopt;
        PQreset(conn_);
        statements_.clear();
        if (PQstatus(conn_) != CONNECTION_OK)
            return SqlError{PQerrorMessage(conn_), true};
        return std::nullopt;
    }

    // Returns the server-side name for this text, preparing it at first use. On failure it returns
    // null and leaves the cause in lastPrepareError_, which execute collects through
    // failure(nullptr). The pointer stays valid until the map is cleared, as adding to an
    // unordered_map does not move its elements.
    const std::string* prepared(std::string_view sql, std::size_t paramCount) {
        const std::string key(sql);
        if (const auto found = statements_.find(key); found != statements_.end())
            return &found->second;
        // Entries are never removed singly, so the size gives a free name: with two statements
        // cached the next is q3. A failed prepare adds no entry, and its name is used again.
        std::string name = "q" + std::to_string(statements_.size() + 1);
        PGresult* res = PQprepare(conn_, name.c_str(), numberPlaceholders(sql).c_str(),
                                  static_cast<int>(paramCount), nullptr);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok)
            lastPrepareError_ = failure(res);
        PQclear(res);
        if (!ok)
            return nullptr;
        return &statements_.emplace(key, std::move(name)).first->second;
    }

    // The rows in COPY's binary format: a header, each row as its field count and each field as its
    // length (-1 for NULL) and bytes (a number as a big-endian int8), and -1 at the end.
    static std::string binaryCopy(std::size_t columns, std::span<const SqlValue> values) {
        std::string data("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);
        const auto put = [&data](std::uint64_t number, int bytes) {
            for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
                data += static_cast<char>((number >> shift) & 0xFF);
        };
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i % columns == 0)
                put(columns, 2);
            const SqlValue& value = values[i];
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                put(8, 4);
                put(static_cast<std::uint64_t>(*number), 8);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                put(text->size(), 4);
                data += *text;
            } else if (const auto* bytes = std::get_if<Bytes>(&value)) {
                put(bytes->size(), 4);
                data.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            } else {
                put(0xFFFFFFFF, 4);
            }
        }
        put(0xFFFF, 2);
        return data;
    }

    // Replaces whatever result held. Integers and booleans become int64 and bytea becomes Bytes; a
    // type outside the listed oids, such as numeric, keeps its text form, which SqlRow::integer
    // can still parse.
    static void readResult(PGresult* res, SqlResult& result) {
        result = {};
        const int columns = PQnfields(res);
        for (int c = 0; c < columns; ++c)
            result.columns.emplace_back(PQfname(res, c));
        const int rows = PQntuples(res);
        result.rows.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            SqlRow row;
            for (int c = 0; c < columns; ++c) {
                // PQgetvalue gives an empty string for NULL, so NULL has to be told apart first.
                if (PQgetisnull(res, r, c)) {
                    row.values.emplace_back(std::monostate{});
                    continue;
                }
                const char* text = PQgetvalue(res, r, c);
                switch (PQftype(res, c)) {
                    case kInt8Oid:
                    case kInt4Oid:
                    case kInt2Oid:
                        row.values.emplace_back(static_cast<std::int64_t>(std::strtoll(text, nullptr, 10)));
                        break;
                    case kBoolOid:
                        row.values.emplace_back(static_cast<std::int64_t>(text[0] == 't'));
                        break;
                    case kByteaOid: {
                        std::size_t length = 0;
                        // PQunescapeBytea allocates the decoded bytes, so they are copied and then
                        // released with PQfreemem.
                        unsigned char* data =
                            PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
                        row.values.emplace_back(Bytes(data, data + length));
                        PQfreemem(data);
                        break;
                    }
                    default:
                        row.values.emplace_back(
                            std::string(text, static_cast<std::size_t>(PQgetlength(res, r, c))));
                }
            }
            result.rows.push_back(std::move(row));
        }
        // The count comes as text, and as an empty string for a command that has none, such as
        // CREATE TABLE, which gives 0.
        const char* changed = PQcmdTuples(res);
        result.changedRows = changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
    }

    // With a null res, a stored prepare error is handed out once and cleared, so a later failure
    // cannot report it again. If none is stored, the message comes from the connection.
    SqlError failure(PGresult* res) {
        if (!res && lastPrepareError_)
            return *std::exchange(lastPrepareError_, std::nullopt);
        // For example, 40P01 (deadlock) matches "40" and counts as unavailable, while 23505
        // (unique violation) matches no prefix and, on a live connection, counts as refused.
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        // Connection exceptions (08), shutdown (57P), insufficient resources (53) and a serialisation
        // failure or deadlock (40) are the store being unavailable for now, not a refused statement.
        const bool unavailable =
            PQstatus(conn_) != CONNECTION_OK ||
            (state && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0 ||
                       std::strncmp(state, "53", 2) == 0 || std::strncmp(state, "40", 2) == 0));
        std::string message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        return {message, unavailable};
    }

    PGconn* conn_;
    std::unordered_map<std::string, std::string> statements_;
    std::optional<SqlError> lastPrepareError_;
};

}  // namespace

// Replaces each "?" outside single quotes by the next number: a = ? AND b = '?' AND c = ? becomes
// a = $1 AND b = '?' AND c = $2. A doubled quote inside a literal flips quoted twice, so the rest
// of the literal is still left alone.
std::string numberPlaceholders(std::string_view sql) {
    std::string numbered;
    numbered.reserve(sql.size() + 16);
    int next = 1;
    bool quoted = false;
    for (const char c : sql) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted) {
            numbered += '$';
            numbered += std::to_string(next++);
        } else {
            numbered += c;
        }
    }
    return numbered;
}

std::unique_ptr<SqlConnection> openPostgresqlConnection(const std::string& uri, std::string& error) {
    PGconn* conn = PQconnectdb(uri.c_str());
    // PQconnectdb hands back an object even for a failed attempt; the message is read from it
    // before PQfinish releases it.
    if (PQstatus(conn) != CONNECTION_OK) {
        error = std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(conn);
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        PQfinish(conn);
        return nullptr;
    }
    auto connection = std::make_unique<PostgresqlConnection>(conn);
    // The server's notices (for example "relation already exists, skipping") are not ours to print.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return connection;
}

}  // namespace quorvel::server
