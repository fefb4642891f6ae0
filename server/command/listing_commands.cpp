/*
 * Prints the stored installations or event records as a table, JSON or CSV. Both subcommands run
 * through list(), which queries the store and hands the result to a row builder. The builder turns
 * SQL rows into lists of named values, and print() writes them in the chosen format. Column names
 * exist only in the builders, so the header is taken from a row built out of NULLs.
 */
#include <cstdio>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "server/command/server_commands.h"
#include "server/update_store.h"
#include "update/event_log_reader.h"

namespace quorvel::server {

namespace {

enum class Format { table, json, csv };

// since stays text until list() parses it, so a bad time gets the command's own error message.
struct ListOptions {
    std::optional<std::int64_t> installation;
    std::string since;
    bool json = false;
    bool csv = false;
};

// One listed row: column names and values, numbers as numbers.
using Listed = std::vector<std::pair<std::string, nlohmann::json>>;

// Numbers and arrays become JSON text first, so the array [1,2] holds a comma and comes out in
// quotes as "[1,2]". Inner quotes are doubled: a"b becomes "a""b". NULL gives an empty field.
std::string csvField(const nlohmann::json& value) {
    std::string text = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Table and CSV cells meet their header by position alone, so a row needs its values in the order
// of columns. JSON takes the names from the rows and ignores columns.
void print(const std::vector<Listed>& rows, const std::vector<std::string>& columns, Format format) {
    if (format == Format::json) {
        nlohmann::json array = nlohmann::json::array();
        for (const Listed& row : rows) {
            // nlohmann::json sorts object keys by name, so JSON output does not keep the column
            // order.
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [name, value] : row)
                object[name] = value;
            array.push_back(std::move(object));
        }
        std::cout << array.dump(2) << "\n";
        return;
    }
    const char* separator = format == Format::csv ? "," : "\t";
    for (std::size_t c = 0; c < columns.size(); ++c)
        std::cout << (c ? separator : "") << columns[c];
    std::cout << "\n";
    for (const Listed& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const nlohmann::json& value = row[c].second;
            std::cout << (c ? separator : "")
                      << (format == Format::csv ? csvField(value)
                          : value.is_string()   ? value.get<std::string>()
                          : value.is_null()     ? "-"
                                                : value.dump());
        }
        std::cout << "\n";
    }
}

// Seconds since 1970, or a UTC date with an optional time.
std::optional<std::int64_t> parseTime(const std::string& text) {
    // Digits alone are seconds, even when they look like a date: 20240131 is a moment in 1970. The
    // cap of 12 digits keeps the number well inside what stoll can return.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 12)
        return std::stoll(text);
    std::tm parts{};
    char end = 0;
    // The last %c catches text after the Z: it raises the count to 7, which is refused below. A
    // time without the Z still counts 6, hence the look at the last character.
    const int read = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &parts.tm_year, &parts.tm_mon,
                                 &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &end);
    const bool dateOnly = read == 3 && text.size() == 10;
    if (!dateOnly && !(read == 6 && text.back() == 'Z'))
        return std::nullopt;
    // The month is checked while it still runs from 1 to 12. Second 60 is let through for a leap
    // second, which timegm carries into the next minute.
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
        parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0: 1970-01-02 becomes year 70, month 0, day
    // 2, and timegm, which reads it as UTC, gives 86400. A date alone means midnight, since the
    // time fields are still zero.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&parts));
}

// Keeps NULL apart from zero, so that each format can show a missing value in its own way.
nlohmann::json cell(const SqlRow& row, std::size_t column) {
    if (row.isNull(column))
        return nullptr;
    return row.integer(column);
}

// The column numbers have to follow the order of the nine columns that UpdateStore::installations
// returns; a change there also touches emptyInstallation.
std::vector<Listed> installationRows(const SqlResult& result) {
    std::vector<Listed> rows;
    for (const SqlRow& row : result.rows) {
        rows.push_back({{"id", cell(row, 0)},
                        {"firstSeen", cell(row, 1)},
                        {"lastSeen", cell(row, 2)},
                        {"exchanges", cell(row, 3)},
                        {"programVersion", cell(row, 4)},
                        {"databaseDate", cell(row, 5)},
                        {"Prog", cell(row, 6)},
                        {"Language", cell(row, 7)},
                        {"pendingProgrammingCount", cell(row, 8)}});
    }
    return rows;
}

std::vector<Listed> eventRows(const SqlResult& result) {
    std::vector<Listed> rows;
    for (const SqlRow& row : result.rows) {
        // The stored bytes are the record as sent; decoded again here with the program's own reader.
        const Bytes& raw = row.bytes(7);
        const auto decoded = decodeEventLog(raw);
        nlohmann::json words = nlohmann::json::array();
        nlohmann::json codes = nlohmann::json::array();
        // A row holds one record, so the first decoded one is enough. Bytes that decode to nothing
        // give empty arrays, and both columns stay.
        if (!decoded.empty()) {
            for (const std::uint32_t word : decoded[0].words)
                words.push_back(word);
            for (const std::uint32_t code : decoded[0].codes)
                codes.push_back(code);
        }
        rows.push_back({{"installation", cell(row, 0)},
                        {"generation", cell(row, 1)},
                        {"offset", cell(row, 2)},
                        {"receivedAt", cell(row, 3)},
                        {"kind", row.text(4)},
                        {"time", cell(row, 5)},
                        {"cutOff", row.integer(6) != 0},
                        {"words", words},
                        {"codes", codes}});
    }
    return rows;
}

// One row of NULLs of each listing, for its column names.
SqlResult emptyInstallation() {
    SqlResult result;
    // As many cells as installationRows reads, 0 to 8.
    result.rows.push_back({std::vector<SqlValue>(9)});
    return result;
}

// eventRows reads cells 0 to 7 but lists nine columns, because the raw bytes of cell 7 become
// words and codes. Its text, integer and bytes calls have to accept NULL for this row.
SqlResult emptyEvent() {
    SqlResult result;
    result.rows.push_back({std::vector<SqlValue>(8)});
    return result;
}

int list(const CommandContext& ctx, const ListOptions& options, bool events) {
    const char* command = events ? "events" : "installations";
    if (options.json && options.csv) {
        std::cerr << "quorvel-server " << command << ": --json and --csv exclude each other\n";
        return kExitError;
    }
    UpdateStore store(resolveStoreUri(ctx.store), 1);
    if (const auto error = store.migrate()) {
        std::cerr << "quorvel-server " << command << ": " << *error << "\n";
        return kExitError;
    }
    ListFilter filter{options.installation, std::nullopt};
    // Without --since the filter's bound stays empty; a time that does not parse stops the command
    // before the query.
    if (!options.since.empty()) {
        filter.since = parseTime(options.since);
        if (!filter.since) {
            std::cerr << "quorvel-server " << command << ": --since wants seconds since 1970, YYYY-MM-DD or "
                      << "YYYY-MM-DDTHH:MM:SSZ (UTC), not \"" << options.since << "\"\n";
            return kExitError;
        }
    }
    SqlResult result;
    const auto error = events ? store.events(filter, result) : store.installations(filter, result);
    if (error) {
        std::cerr << "quorvel-server " << command << ": " << error->message << "\n";
        return kExitError;
    }
    const auto rows = events ? eventRows(result) : installationRows(result);
    // The header stands also when nothing matched.
    const auto named = events ? eventRows(emptyEvent()) : installationRows(emptyInstallation());
    std::vector<std::string> columns;
    for (const auto& [name, value] : named[0])
        columns.push_back(name);
    print(rows, columns, options.json ? Format::json : options.csv ? Format::csv : Format::table);
    return kExitOk;
}

// Each call makes its own ListOptions, so the two subcommands share no flags. The callback's
// shared pointer keeps them alive until app.parse fills them and runs list().
void addList(CLI::App& app, CommandContext& ctx, const char* name, const char* description, bool events) {
    auto options = std::make_shared<ListOptions>();
    auto* command = app.add_subcommand(name, description);
    addStoreOption(*command, ctx);
    command->add_option("--installation", options->installation, "Only this installation Id");
    command->add_option("--since", options->since,
                        events
                            ? "Only events received at or after TIME (seconds since 1970, YYYY-MM-DD or "
                              "YYYY-MM-DDTHH:MM:SSZ, UTC)"
                            : "Only installations seen at or after TIME (seconds since 1970, YYYY-MM-DD or "
                              "YYYY-MM-DDTHH:MM:SSZ, UTC)");
    command->add_flag("--json", options->json, "One JSON array of objects");
    command->add_flag("--csv", options->csv, "Comma-separated values with a header line");
    command->callback([&ctx, options, events] { ctx.status = list(ctx, *options, events); });
}

}  // namespace

void addListingCommands(CLI::App& app, CommandContext& ctx) {
    addList(app, ctx, "installations", "List the installations", false);
    addList(app, ctx, "events", "List the stored event log records", true);
}

}  // namespace quorvel::server
