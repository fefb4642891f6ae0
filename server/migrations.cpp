#include "server/migrations.h"

#include <ctime>

namespace quorvel::server {

namespace {

std::string failed(std::int64_t version, const SqlError& error) {
    return "migration " + std::to_string(version) + " failed: " + error.message;
}

}  // namespace

// Splits a script by lines, not by SQL grammar: a statement ends only where ";" is the last
// non-blank character of a line. "A; B;" on one line stays a single statement, and "A; -- note"
// does not end one. Blank lines and lines starting with "--" are dropped, even inside a statement.
std::vector<std::string> migrationStatements(std::string_view sql) {
    std::vector<std::string> statements;
    std::string current;
    std::size_t start = 0;
    while (start < sql.size()) {
        std::size_t end = sql.find('\n', start);
        if (end == std::string_view::npos)
            end = sql.size();
        std::string_view line = sql.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line.substr(first, 2) == "--")
            continue;
        current.append(line);
        current += '\n';
        const std::size_t last = line.find_last_not_of(" \t\r");
        if (line[last] == ';') {
            statements.push_back(std::move(current));
            current.clear();
        }
    }
    // A last statement without ";" is kept.
    if (current.find_first_not_of(" \t\r\n") != std::string::npos)
        statements.push_back(std::move(current));
    return statements;
}

std::optional<std::string> migrate(SqlConnection& connection, std::int64_t through) {
    const std::string_view createTable =
        "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, name TEXT NOT NULL, "
        "applied_at BIGINT NOT NULL)";
    for (const Migration& migration : migrations()) {
        if (migration.version > through)
            break;
        if (const auto error = connection.beginWrite())
            return failed(migration.version, *error);
        auto step = [&]() -> std::optional<SqlError> {
            if (auto error = connection.lockForMigration())
                return error;
            if (auto error = connection.execute(createTable, {}))
                return error;
            SqlResult seen;
            const SqlValue version = migration.version;
            if (auto error = connection.execute("SELECT version FROM schema_migrations WHERE version = ?",
                                                {&version, 1}, &seen))
                return error;
            if (!seen.rows.empty())
                return std::nullopt;
            for (const std::string& statement : migrationStatements(migration.sql)) {
                if (auto error = connection.execute(statement, {}))
                    return error;
            }
            const SqlValue values[] = {migration.version, std::string(migration.name),
                                       static_cast<std::int64_t>(std::time(nullptr))};
            return connection.execute(
                "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)", values);
        };
        if (const auto error = step()) {
            connection.rollback();
            return failed(migration.version, *error);
        }
        if (const auto error = connection.commit())
            return failed(migration.version, *error);
    }
    return std::nullopt;
}

}  // namespace quorvel::server
