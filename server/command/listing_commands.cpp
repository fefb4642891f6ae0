#include <iostream>
#include <nlohmann/json.hpp>

#include "server/command/server_commands.h"
#include "server/update_store.h"
#include "update/event_log_reader.h"

namespace quorvel::server {

namespace {

enum class Format { table, json, csv };

struct ListOptions {
    std::optional<std::int64_t> installation;
    std::optional<std::int64_t> since;
    bool json = false;
    bool csv = false;
};

// One listed row: column names and values, numbers as numbers.
using Listed = std::vector<std::pair<std::string, nlohmann::json>>;

std::string csvField(const nlohmann::json& value) {
    std::string text = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void print(const std::vector<Listed>& rows, const std::vector<std::string>& columns, Format format) {
    if (format == Format::json) {
        nlohmann::json array = nlohmann::json::array();
        for (const Listed& row : rows) {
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

nlohmann::json cell(const SqlRow& row, std::size_t column) {
    if (row.isNull(column))
        return nullptr;
    return row.integer(column);
}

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
    const ListFilter filter{options.installation, options.since};
    SqlResult result;
    const auto error = events ? store.events(filter, result) : store.installations(filter, result);
    if (error) {
        std::cerr << "quorvel-server " << command << ": " << error->message << "\n";
        return kExitError;
    }
    const auto rows = events ? eventRows(result) : installationRows(result);
    std::vector<std::string> columns;
    if (!rows.empty()) {
        for (const auto& [name, value] : rows[0])
            columns.push_back(name);
    }
    print(rows, columns, options.json ? Format::json : options.csv ? Format::csv : Format::table);
    return kExitOk;
}

void addList(CLI::App& app, CommandContext& ctx, const char* name, const char* description, bool events) {
    auto options = std::make_shared<ListOptions>();
    auto* command = app.add_subcommand(name, description);
    addStoreOption(*command, ctx);
    command->add_option("--installation", options->installation, "Only this installation Id");
    command->add_option("--since", options->since,
                        events ? "Only events received at or after this time (seconds since 1970 UTC)"
                               : "Only installations seen at or after this time (seconds since 1970 UTC)");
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
