/*
 * Implements the db subcommands, which turn a JSON catalogue into a database file and back, and
 * print a database's header and tables. Each subcommand fills one shared DatabaseOptions while
 * parsing, and its callback then puts the result of build, dump or info in ctx.status. Building
 * and dumping pass the same module codec, so modules can take the linker's readable form in both
 * directions. The reading commands go through openDatabase, which has already reported the error
 * and set ctx.status when it returns null.
 */
#include <ctime>
#include <iostream>

#include "core/atomic_file.h"
#include "core/core_errors.h"
#include "database/catalogue_dump.h"
#include "database/catalogue_json.h"
#include "database/database_writer.h"
#include "linker/module_json.h"
#include "tools/catalogue_commands.h"
#include "tools/commands.h"
#include "tools/terminal_text.h"

namespace quorvel::cli {

namespace {

using Json = nlohmann::json;

// One instance serves all the db subcommands: build uses source, output and level, while dump and
// info use database, where an empty path selects the program's db.dat.
struct DatabaseOptions {
    std::string source;
    std::string output;
    std::string database;
    int level = DatabaseWriter::kDefaultCompressionLevel;
};

// Modules in a catalogue source may be given in the linker's readable form instead of hex.
ModuleCodec linkerModuleCodec() {
    // Both functions ignore the ModuleStore argument, so modules of different stores are converted
    // alike. Encoding signals failure through its bool and the error string; decoding has no error
    // channel and returns a null JSON value for content that moduleToJson cannot express.
    ModuleCodec codec;
    codec.encode = [](ModuleStore, const Json& entry, std::vector<std::uint8_t>& content,
                      std::string& error) { return moduleFromJson(entry, content, error) == kSuccess; };
    codec.decode = [](ModuleStore, std::span<const std::uint8_t> content) {
        return moduleToJson(content).value_or(Json());
    };
    return codec;
}

// The detail goes to stderr on a line of its own, ahead of the coded error. With --json the object
// on stdout carries just the code and its standard text, not the detail.
int reportWithDetail(CliContext& ctx, ErrorCode error, const std::string& detail) {
    if (!detail.empty())
        std::cerr << fileText(detail, std::cerr) << "\n";
    return reportError(ctx, error);
}

// Works in three stages: read the catalogue, build the whole database in memory, then write it.
// The output path is first touched in the last stage, so a bad source or a failed build leaves an
// existing file there as it was. Error codes are tested as booleans, which relies on success being
// 0.
int build(CliContext& ctx, const DatabaseOptions& options) {
    const ModuleCodec codec = linkerModuleCodec();
    Catalogue catalogue;
    std::string detail;
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    if (const ErrorCode error = readCatalogueFile(options.source, catalogue, detail, now, &codec)) {
        return reportWithDetail(ctx, error, detail);
    }
    std::vector<std::uint8_t> file;
    if (const ErrorCode error = DatabaseWriter(options.level).build(catalogue, file, detail)) {
        return reportWithDetail(ctx, error, detail);
    }
    if (const ErrorCode error = writeFileAtomically(options.output, file)) {
        return reportWithDetail(ctx, error, "cannot write " + options.output);
    }
    if (ctx.json) {
        printJson({{"output", options.output},
                   {"bytes", file.size()},
                   {"date", catalogue.date},
                   {"brands", catalogue.brands.size()},
                   {"models", catalogue.models.size()}});
    } else {
        std::cout << "wrote " << options.output << ": " << file.size() << " bytes, "
                  << catalogue.brands.size() << " brands, " << catalogue.models.size() << " models\n";
    }
    return kExitOk;
}

// The catalogue goes out as it is read from the database, so a dump takes little more memory than the
// loaded database whatever its size.
int dump(CliContext& ctx, const DatabaseOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const ModuleCodec codec = linkerModuleCodec();
    std::string detail;
    if (const ErrorCode error = writeCatalogueJson(loaded->database, std::cout, &codec, detail))
        return reportWithDetail(ctx, error, detail);
    // The catalogue is JSON with or without --json, so this command never looks at ctx.json on
    // success.
    std::cout << "\n";
    // Output is buffered, so a full disk or closed pipe may show up no earlier than this flush. By
    // then part of the catalogue may already be out; the exit status tells the caller that it is
    // incomplete.
    if (!std::cout.flush())
        return reportWithDetail(ctx, kFileWriteFailed, "the catalogue could not be written out in full");
    return kExitOk;
}

int info(CliContext& ctx, const DatabaseOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const CodeDatabase& db = loaded->database;
    const FileHeader& header = db.header();
    // The rows are gathered once as JSON and serve both outputs: --json prints them whole, and the
    // text form reads its columns back from them.
    Json tables = Json::array();
    for (std::uint32_t slot = 0; slot < db.tableCount(); ++slot) {
        const DirectoryEntry& entry = db.table(slot).entry;
        tables.push_back({{"slot", slot},
                          {"count", entry.count},
                          {"recordSize", entry.recordSize},
                          {"byteLength", entry.byteLength},
                          {"contentBytes", db.table(slot).contentSize()},
                          {"dataOffset", entry.dataOffset},
                          {"dataStreamSize", entry.dataStreamSize},
                          {"indexArrayCount", entry.indexArrayCount},
                          {"indexStreamSizes", entry.indexStreamSizes},
                          {"date", entry.tableDate}});
    }
    if (ctx.json) {
        printJson({{"path", db.path()},
                   {"key", header.key},
                   {"formatVersion", header.formatVersion},
                   {"reserved", {header.reserved1, header.reserved2}},
                   {"tableCount", header.tableCount},
                   {"headerChecksum", header.headerChecksum},
                   {"directoryChecksum", header.directoryChecksum},
                   {"databaseDate", db.databaseDate()},
                   {"tables", tables}});
        return kExitOk;
    }
    std::cout << db.path() << ": format 0x" << hex(header.formatVersion) << ", key 0x" << hex(header.key)
              << ", " << header.tableCount << " tables, database date " << db.databaseDate() << "\n";
    std::cout << "slot\tcount\trecord\tbytes\tcompressed\tindexes\tdate\n";
    for (const Json& table : tables) {
        // Empty tables are left out of the text listing but stay in the JSON one, so slot numbers
        // in the text can have gaps.
        if (table["count"] == 0)
            continue;
        // The compressed column adds the index streams to the data stream: a data stream of 1000
        // bytes with index streams of 40 and 60 shows 1100.
        std::uint64_t compressed = table["dataStreamSize"].get<std::uint64_t>();
        for (const auto& size : table["indexStreamSizes"])
            compressed += size.get<std::uint64_t>();
        std::cout << table["slot"] << "\t" << table["count"] << "\t" << table["recordSize"] << "\t"
                  << table["contentBytes"] << "\t" << compressed << "\t" << table["indexArrayCount"] << "\t"
                  << table["date"] << "\n";
    }
    return kExitOk;
}

}  // namespace

void addDatabaseCommands(CLI::App& app, CliContext& ctx) {
    // The options bind to fields of this object and the callbacks run after this function has
    // returned; the shared_ptr copied into each callback keeps the object alive until then.
    auto options = std::make_shared<DatabaseOptions>();
    auto* db = app.add_subcommand("db", "Make, dump and inspect code databases (db.dat)");
    // Exactly one subcommand must be given, so two of them cannot both write the shared options in
    // one run.
    db->require_subcommand(1);
    auto* make = db->add_subcommand("build", "Write a database from a catalogue source (JSON)");
    make->add_option("source", options->source, "The catalogue source file")->required();
    make->add_option("-o,--output", options->output, "The database file to write")->required();
    make->add_option("--level", options->level, "zlib compression level, 1 (fast) to 9 (smallest)")
        ->check(CLI::Range(1, 9));
    make->callback([&ctx, options] { ctx.status = build(ctx, *options); });
    auto* dumpCommand = db->add_subcommand("dump", "The catalogue of a database as a catalogue source");
    dumpCommand->add_option("database", options->database,
                            "The database file (default: the program's db.dat)");
    dumpCommand->callback([&ctx, options] { ctx.status = dump(ctx, *options); });
    auto* infoCommand = db->add_subcommand("info", "Header, tables and date of a database");
    infoCommand->add_option("database", options->database,
                            "The database file (default: the program's db.dat)");
    infoCommand->callback([&ctx, options] { ctx.status = info(ctx, *options); });

    // Added to app rather than to db, so the queries are called as "qvl brands", not "qvl db
    // brands".
    addCatalogueQueryCommands(app, ctx);
}

}  // namespace quorvel::cli
