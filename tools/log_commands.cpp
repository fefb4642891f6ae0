/*
 * Decodes the program's event log and prints its records as tab-separated lines or as one JSON
 * object. The dump command reads the whole file into memory, has decodeEventLog split it into
 * records, and formats each with recordJson or printRecord. Both formats mark missing times and
 * cut-off records, so a damaged or partial log can still be shown.
 */
#include <ctime>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "context/app_environment.h"
#include "core/core_errors.h"
#include "core/file_input.h"
#include "core/file_locations.h"
#include "tools/commands.h"
#include "update/event_log.h"
#include "update/event_log_reader.h"

namespace quorvel::cli {

namespace {

struct LogOptions {
    std::string file;
};

// Formats seconds since 1970 in UTC: 1000000000 gives 2001-09-09T01:46:40Z. A 32-bit time ends in
// 2106, so the year has four digits and the text fits the buffer.
std::string utcText(std::uint32_t time) {
    const std::time_t seconds = time;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

nlohmann::json recordJson(const LogRecord& record) {
    nlohmann::json json = {
        {"kind", logRecordKindName(record.kind)},
        {"tag", record.tag},
        {"offset", record.offset},
        {"time", record.time ? nlohmann::json(*record.time) : nlohmann::json()},
        {"words", record.words},
    };
    // Without a time, "time" is null and "utc" is absent.
    if (record.time)
        json["utc"] = utcText(*record.time);
    // These two kinds carry "codes" even when the list is empty; the text form shows codes
    // whenever there are some.
    if (record.kind == LogRecordKind::identify || record.kind == LogRecordKind::programming) {
        json["codes"] = record.codes;
    }
    if (record.cutOff)
        json["cutOff"] = true;
    return json;
}

void printRecord(const LogRecord& record) {
    std::cout << record.offset << "\t" << logRecordKindName(record.kind) << "\t0x" << hex(record.tag);
    // The dash keeps the column in place for records without a time.
    std::cout << "\t" << (record.time ? utcText(*record.time) : std::string("-"));
    for (const std::uint32_t word : record.words)
        std::cout << " 0x" << hex(word);
    if (!record.codes.empty()) {
        std::cout << "\tcodes";
        for (const std::uint32_t code : record.codes)
            std::cout << " " << static_cast<std::int32_t>(code);
    }
    if (record.kind == LogRecordKind::unknown)
        std::cout << "\t(unknown record)";
    if (record.cutOff)
        std::cout << "\t(cut off at the end of the file)";
    std::cout << "\n";
}

int dumpLog(CliContext& ctx, const LogOptions& options) {
    std::string file = options.file;
    if (file.empty()) {
        const AppEnvironment environment = appEnvironment(ctx);
        // Only computes the path; unlike programDatabasePath, it does not prepare the data
        // directory, so looking at the log creates nothing.
        file = computeFileLocations(environment.programDirectory, environment.userDataDirectory)
                   .logPath.string();
    }
    std::string bytes;
    // Whatever kept the file from being read, the error reported is the same.
    if (readWholeFile(file, bytes) != FileRead::read)
        return reportError(ctx, kFileReadFailed);
    const std::vector<LogRecord> records =
        decodeEventLog(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (ctx.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const LogRecord& record : records)
            list.push_back(recordJson(record));
        printJson({{"file", file}, {"records", list}});
    } else {
        for (const LogRecord& record : records)
            printRecord(record);
    }
    return kExitOk;
}

}  // namespace

void addLogCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<LogOptions>();
    auto* log = app.add_subcommand("log", "The event log");
    log->require_subcommand(1);
    auto* dump = log->add_subcommand("dump", "Every record of the event log, decoded");
    dump->add_option("file", options->file, "The log file (default: the program's LogPath)");
    dump->callback([&ctx, options] { ctx.status = dumpLog(ctx, *options); });
}

}  // namespace quorvel::cli
