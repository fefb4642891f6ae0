/*
 * Keeps the models of a remote's device keys in setup files and carries them between file,
 * database and remote. save and make produce a setup, from an identified remote or from a list of
 * model ids, and store it through writeSetup. show and verify read one with loadSetup and compare
 * it with the database or with the remote in front. programSetup serves the program command: it
 * programs one remote, or hands a series to programBatch. When loadSetup or programmable returns
 * false, the error is already reported and the caller returns ctx.status.
 */
#include "tools/setup_commands.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "core/utf.h"
#include "programmer/run/panel_resources.h"
#include "setup/setup_batch.h"
#include "setup/setup_errors.h"
#include "setup/setup_file.h"
#include "tools/catalogue_commands.h"
#include "tools/commands.h"
#include "tools/terminal_text.h"

namespace quorvel::cli {

namespace {

using Json = nlohmann::json;

// One instance is shared by save, make, show and verify, and each fills only the fields it has
// options for. A run picks one command, so fields such as file, set by both show and verify, do
// not clash.
struct SetupOptions {
    std::string file;
    std::string output;
    std::string database;
    std::uint32_t remoteId = 0;
    std::string models;
    StationOptions station;
};

// "error 0x20802: The setup file shop.json is not a valid setup.": the file named, not the category's
// advice to reinstall the program.
int reportSetupError(CliContext& ctx, ErrorCode error, const std::string& file) {
    const std::int32_t textId = setupFileErrorText(error);
    // Zero means there is no setup text for this code, so it is reported the ordinary way, without
    // the file name.
    if (textId == 0)
        return reportError(ctx, error);
    // The file name has to be formatted into the prepared text first, because the next line
    // fetches that text by its fixed id.
    ctx.texts.setFormattedMessage(static_cast<std::uint32_t>(textId), fromUtf8(file));
    return reportError(ctx, error, englishText(ctx, TextTable::kPreparedTextId));
}

// A setup file read; what is wrong with it is reported (the exit status in ctx).
bool loadSetup(CliContext& ctx, const std::string& file, RemoteSetup& setup) {
    std::string detail;
    // The detail says what in the file is wrong and is printed ahead of the general message. On
    // failure the contents of setup must not be used.
    if (const ErrorCode error = readSetupFile(file, setup, detail)) {
        std::cerr << fileText(detail, std::cerr) << "\n";
        ctx.status = reportSetupError(ctx, error, file);
        return false;
    }
    return true;
}

// Refuses a setup that today's database cannot program, naming each key at fault.
bool programmable(CliContext& ctx, const RemoteSetup& setup, const std::string& file,
                  const CodeDatabase& database) {
    // All problems are listed before the setup is refused, so the user can correct every key in
    // one go.
    const std::vector<std::string> problems = setupProblems(setup, database);
    for (const std::string& problem : problems)
        std::cerr << fileText(problem, std::cerr) << "\n";
    if (problems.empty())
        return true;
    ctx.status = reportSetupError(ctx, kSetupNotInDatabase, file);
    return false;
}

int writeSetup(CliContext& ctx, const RemoteSetup& setup, const std::string& output) {
    // A file that no read would accept is not made.
    std::string detail;
    if (const ErrorCode error = checkSetupHoldsModels(setup, detail)) {
        std::cerr << output << ": " << fileText(detail, std::cerr) << "\n";
        return reportSetupError(ctx, error, output);
    }
    // Reached only with a setup that passed the check above, so a refused one leaves an existing
    // output file as it was.
    if (const ErrorCode error = writeSetupFile(output, setup)) {
        std::cerr << "cannot write " << output << "\n";
        return reportSetupError(ctx, error, output);
    }
    return kExitOk;
}

std::string utcText(std::time_t time, const char* format) {
    std::tm parts{};
    // The _r form fills the caller's own structure instead of a buffer shared by the whole
    // process. UTC makes a database date print the same on every machine.
    gmtime_r(&time, &parts);
    std::ostringstream text;
    text << std::put_time(&parts, format);
    return text.str();
}

// Clock time in the user's zone, for someone watching a batch; the JSON lines carry UTC with the
// date instead.
std::string localTime(std::time_t time) {
    std::tm parts{};
    localtime_r(&time, &parts);
    std::ostringstream text;
    text << std::put_time(&parts, "%H:%M:%S");
    return text.str();
}

// Works on its own copy, so the caller's text keeps its line breaks. A batch prints one line per
// remote, and a message such as "a" and "b" on two lines has to become "a b".
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// The setup as `setup show`, `setup save` and `setup make` print it, with what today's database lacks.
void printSetup(CliContext& ctx, const RemoteSetup& setup, const CodeDatabase& database) {
    // Problems only inform here and do not change the exit status: JSON carries them in a field,
    // the text form prints them as warnings on the error stream.
    const std::vector<std::string> problems = setupProblems(setup, database);
    if (ctx.json) {
        Json keys = Json::array();
        for (std::size_t k = 0; k < setup.keyCount; ++k) {
            // An empty key needs no model, so inDatabase is true for it without a lookup. The key
            // number is one higher than the index, as the user counts them.
            const SetupKey& key = setup.keys[k];
            keys.push_back(
                {{"key", k + 1},
                 {"label", key.label},
                 {"modelId", key.modelId},
                 {"brand", key.brand},
                 {"model", key.model},
                 {"inDatabase", key.modelId == kSetupEmptyKey || database.modelNames(key.modelId).found}});
        }
        printJson({{"formatVersion", kSetupFormatVersion},
                   {"remoteId", setup.remoteId},
                   {"remoteName", setup.remoteName},
                   {"databaseDate", setup.databaseDate},
                   {"currentDatabaseDate", database.databaseDate()},
                   {"keys", keys},
                   {"problems", problems}});
        return;
    }
    std::cout << "setup for "
              << (setup.remoteName.empty() ? "a remote" : fileText(setup.remoteName, std::cout))
              << " (remote id 0x" << hex(setup.remoteId) << "), made with the database of "
              << utcText(setup.databaseDate, "%Y-%m-%d") << "\n";
    for (std::size_t k = 0; k < setup.keyCount; ++k)
        std::cout << fileText(describeKey(setup, k), std::cout) << "\n";
    // Another date does not make the setup unusable, hence a note rather than an error; the keys
    // actually affected follow as warnings.
    if (setup.databaseDate != database.databaseDate()) {
        std::cerr << "note: the code database in use is of " << utcText(database.databaseDate(), "%Y-%m-%d")
                  << "\n";
    }
    for (const std::string& problem : problems)
        std::cerr << "warning: " << fileText(problem, std::cerr) << "\n";
}

// Ends with kExitOk even when the database lacks some of the models, as long as the file and the
// database could be read.
int show(CliContext& ctx, const SetupOptions& options) {
    RemoteSetup setup;
    if (!loadSetup(ctx, options.file, setup))
        return ctx.status;
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    printSetup(ctx, setup, loaded->database);
    return kExitOk;
}

int make(CliContext& ctx, const SetupOptions& options) {
    SetupCodes codes;
    // The list is checked before the database is opened, so a typing mistake is reported at once.
    if (!parseModelList(options.models, codes)) {
        std::cerr << "qvl setup make: --models takes one to eight model ids separated by commas: "
                  << options.models << "\n";
        return kExitUsage;
    }
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const CodeDatabase& database = loaded->database;
    // The remote model must be known, because its key count decides which of the listed models
    // have a place.
    const RemoteInfo info = database.remoteInfo(options.remoteId, true, false);
    if (!info.found) {
        std::cerr << "remote 0x" << hex(options.remoteId) << " is not in the code database\n";
        return reportSetupError(ctx, kSetupNotInDatabase, options.output);
    }
    // Looks at the codes beyond the remote's last key. With 5 device keys it starts at index 5,
    // which is key 6, and any model there is refused rather than silently dropped; empty entries
    // are fine.
    for (std::size_t k = info.keyCount; k < codes.size(); ++k) {
        if (codes[k] != kSetupEmptyKey) {
            std::cerr << "key " << k + 1 << ": " << fileText(toUtf8(info.name), std::cerr) << " has "
                      << info.keyCount << " device keys\n";
            return reportSetupError(ctx, kSetupNotInDatabase, options.output);
        }
    }
    const RemoteSetup setup = makeSetup(database, options.remoteId, codes);
    // Checked before writing, so make leaves no file behind for a setup that this database could
    // not program.
    if (!programmable(ctx, setup, options.output, database))
        return ctx.status;
    // Relies on kExitOk being zero: any other status from writeSetup ends the command.
    if (const int status = writeSetup(ctx, setup, options.output))
        return status;
    printSetup(ctx, setup, database);
    return kExitOk;
}

// Unlike make, save does not refuse models that the database lacks. The remote really holds them,
// so the backup keeps them and printSetup merely warns.
int save(CliContext& ctx, const SetupOptions& options) {
    auto session = StationSession::open(ctx, options.station);
    if (!session)
        return ctx.status;
    const std::optional<StationRun> identified = session->identifyRemote(ctx);
    if (!identified)
        return ctx.status;
    const StationRun& run = *identified;
    const CodeDatabase& database = session->app().database;
    // Element 2 of the identity is the remote id, the same value the database is asked for
    // elsewhere.
    const RemoteSetup setup = makeSetup(database, run.identity[2], run.codes);
    if (const int status = writeSetup(ctx, setup, options.output))
        return status;
    printSetup(ctx, setup, database);
    return kExitOk;
}

int verify(CliContext& ctx, const SetupOptions& options) {
    RemoteSetup setup;
    // Read before the session is opened, so a bad file ends the command before anyone has to put a
    // remote in place.
    if (!loadSetup(ctx, options.file, setup))
        return ctx.status;
    auto session = StationSession::open(ctx, options.station);
    if (!session)
        return ctx.status;
    const std::optional<StationRun> identified = session->identifyRemote(ctx);
    if (!identified)
        return ctx.status;
    const StationRun& run = *identified;

    // The model of the remote counts as well as its keys: a remote of another model does not hold
    // the setup even if all its codes agree.
    const bool sameRemote = run.identity[2] == setup.remoteId;
    bool holds = sameRemote;
    Json keys = Json::array();
    // The text is collected first and printed at the end, so the JSON form can leave it out while
    // one loop serves both.
    std::ostringstream text;
    text << "remote in front: " << fileText(session->remoteName(run.identity[2]), std::cout)
         << (sameRemote ? ""
                        : ", not the setup's " + fileText(session->remoteName(setup.remoteId), std::cout))
         << "\n";
    // Only keys the setup has are compared. If it wants model 5123 on key 2 and the remote has
    // that key empty, the line ends with "the remote holds nothing" and holds becomes false; the
    // loop goes on, so each difference is listed.
    for (std::size_t k = 0; k < setup.keyCount; ++k) {
        const std::uint32_t held = run.codes[k];
        const bool same = held == setup.keys[k].modelId;
        holds = holds && same;
        keys.push_back({{"key", k + 1}, {"modelId", setup.keys[k].modelId}, {"held", held}, {"same", same}});
        text << fileText(describeKey(setup, k), std::cout);
        if (!same)
            text << "; the remote holds "
                 << (held == kSetupEmptyKey ? "nothing" : "model " + std::to_string(held));
        text << "\n";
    }
    if (ctx.json) {
        Json report{
            {"holds", holds},
            {"remoteName", toUtf8(session->app().database.remoteInfo(run.identity[2], true, false).name)}};
        report.update(identityJson(run.identity));
        report.update({{"setupRemoteId", setup.remoteId}, {"keys", keys}});
        printJson(report);
    } else {
        std::cout << text.str()
                  << (holds ? "the remote holds the setup" : "the remote does not hold the setup") << "\n";
    }
    // The answer is also the exit status, so a script can test it without reading the output.
    return holds ? kExitOk : kExitError;
}

// One line per remote of a batch.
void printBatchRun(CliContext& ctx, StationSession& session, const BatchRun& run) {
    // Taken when the line is printed, so it marks the end of the run and not its start.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The count is in thousandths of a second: 12340 gives 12.34 in JSON and "12.3 s" in the text
    // line, which rounds to one decimal.
    const double seconds = static_cast<double>(run.duration.count()) / 1000.0;
    // JSON carries a message for success as well; the text line uses it only for a failure and
    // otherwise just says "programmed".
    const std::string message =
        oneLine(run.result == kSuccess ? toUtf8(ctx.texts.text(panel::kTextProgrammed))
                                       : englishText(ctx, run.result));
    if (ctx.json) {
        Json line{{"count", run.count}, {"result", run.result}, {"message", message}};
        line.update(identityJson(run.identity));
        line.update(
            {{"remoteName", toUtf8(session.app().database.remoteInfo(run.identity[2], true, false).name)},
             {"time", utcText(now, "%Y-%m-%dT%H:%M:%SZ")},
             {"seconds", seconds}});
        // One object per line, so a reader can handle each remote while the batch is still
        // running.
        printJsonLine(line);
        return;
    }
    std::ostringstream duration;
    duration << std::fixed << std::setprecision(1) << seconds << " s";
    // Ends with endl on purpose: the flush makes the line appear at once even when the output goes
    // to a pipe or a file.
    std::cout << "#" << run.count << "  "
              << (run.result == kSuccess ? "programmed" : "failed 0x" + hex(run.result) + " " + message)
              << "  " << fileText(session.remoteName(run.identity[2]), std::cout) << "  " << localTime(now)
              << "  " << duration.str() << std::endl;
}

// The last output of a batch: totals, then each error code with how often it came up. In JSON it
// is one more line, told apart from the remotes by its summary key.
void printSummary(CliContext& ctx, const BatchSummary& summary) {
    if (ctx.json) {
        Json errors = Json::array();
        for (const auto& [code, count] : summary.errors)
            errors.push_back(
                {{"error", code}, {"message", oneLine(englishText(ctx, code))}, {"count", count}});
        printJsonLine({{"summary",
                        {{"programmed", summary.programmed},
                         {"failed", summary.failed},
                         {"errors", errors},
                         {"interrupted", summary.interrupted}}}});
        return;
    }
    std::cout << "programmed " << summary.programmed << ", failed " << summary.failed << "\n";
    for (const auto& [code, count] : summary.errors)
        std::cout << "  " << count << " with error 0x" << hex(code) << ": " << oneLine(englishText(ctx, code))
                  << "\n";
    if (summary.interrupted)
        std::cout << "the run under way was interrupted: its remote may be programmed in part\n";
}

int programBatch(CliContext& ctx, StationSession& session, SetupBatch& batch,
                 const SetupProgramOptions& options) {
    // Only the progress bar: the batch's own line says how each remote ended.
    session.showRuns(false);
    if (!ctx.json)
        std::cerr << "Put the first remote in front of the programmer; Ctrl-C ends the batch.\n";
    // run calls the function below after each remote and returns when the batch is over. The
    // function captures by reference, which is sound because it is used only while this call
    // lasts.
    const BatchSummary summary = batch.run(
        options.count,
        [&](const BatchRun& run) {
            // The progress bar has to go first, or the result line would land in the middle of it.
            session.endRunDisplay();
            printBatchRun(ctx, session, run);
            if (ctx.json)
                return;
            if (run.notTakenAway)
                std::cerr << "The remote was not taken away within the time-out; the batch ends.\n";
            else if (options.count == 0 || run.count < options.count)
                std::cerr << "Take the remote away and put the next one in front.\n";
        },
        session.limit());
    session.endRunDisplay();
    printSummary(ctx, summary);
    // Decided by failures alone, so a batch ended with Ctrl-C before any remote failed still gives
    // kExitOk, even if it programmed none.
    return summary.failed == 0 ? kExitOk : kExitError;
}

}  // namespace

// Returns the --setup option so that the caller can tie its own options to it; the program command
// uses this to exclude --models and --force-full. The other options here need --setup and are
// refused without it.
CLI::Option* addSetupProgramOptions(CLI::App& command, SetupProgramOptions& options) {
    auto* setup = command.add_option("--setup", options.file, "Program the setup in this file");
    command.add_flag("--repeat", options.repeat, "Program one remote after another until Ctrl-C")
        ->needs(setup);
    command.add_flag("--any-remote", options.anyRemote, "Program a remote of another model too")
        ->needs(setup);
    auto* count = addNumber(command, "--count", options.count, "With --repeat: end after this many remotes");
    count->needs(setup);
    return setup;
}

int programSetup(CliContext& ctx, const StationOptions& station, const SetupProgramOptions& options) {
    RemoteSetup setup;
    if (!loadSetup(ctx, options.file, setup))
        return ctx.status;
    auto session = StationSession::open(ctx, station);
    if (!session)
        return ctx.status;
    // Needs the session's database, so it comes after opening, but before the batch exists, so an
    // unsuitable setup never reaches a remote.
    if (!programmable(ctx, setup, options.file, session->app().database))
        return ctx.status;
    // The batch works on the session's station, so the session must outlive it; being declared
    // later, the batch is destroyed first.
    SetupBatch batch(session->station(), setup, options.anyRemote);
    if (options.repeat)
        return programBatch(ctx, *session, batch, options);

    BatchRun run;
    const StationEnd end = batch.programOne(run, false, session->limit());
    session->endRunDisplay();
    // An abandoned run has no result to report, so run is not looked at in that case.
    if (end != StationEnd::finished)
        return session->reportAbandoned(ctx, end);
    // Adds the names of both remote models, which the error code alone cannot give. The code
    // itself is still reported below and decides the status; with JSON just that report is
    // printed.
    if (run.result == kSetupOtherRemote && !ctx.json) {
        std::cerr << "the remote in front is " << fileText(session->remoteName(run.identity[2]), std::cerr)
                  << ", not the setup's " << fileText(session->remoteName(setup.remoteId), std::cerr)
                  << ": nothing was written (--any-remote programs it all the same)\n";
    }
    return reportProgrammed(ctx, run.result, run.identity);
}

void addSetupCommands(CLI::App& app, CliContext& ctx) {
    // Each callback keeps a shared pointer, because the parser fills these options and runs the
    // callback after this function has returned.
    auto options = std::make_shared<SetupOptions>();
    auto* setup = app.add_subcommand("setup", "Setup files: the models of a remote's device keys, kept");
    setup->require_subcommand(1);

    auto* saveCommand =
        setup->add_subcommand("save", "Save what the remote in front holds as a setup (a backup)");
    addStationOptions(*saveCommand, options->station);
    saveCommand->add_option("-o,--output", options->output, "The setup file to write")->required();
    saveCommand->callback([&ctx, options] { ctx.status = save(ctx, *options); });

    // make has no station and so needs its own database option, while save gets its database
    // through the session.
    auto* makeCommand = setup->add_subcommand("make", "Make a setup for a remote model without a remote");
    addDatabaseOption(*makeCommand, options->database);
    addNumber(*makeCommand, "--remote", options->remoteId, "Remote id of the remote model")->required();
    makeCommand
        ->add_option("--models", options->models,
                     "Model ids of device keys 1 to 8, comma separated; -1 empty")
        ->required();
    makeCommand->add_option("-o,--output", options->output, "The setup file to write")->required();
    makeCommand->callback([&ctx, options] { ctx.status = make(ctx, *options); });

    auto* showCommand = setup->add_subcommand("show", "A setup file, checked against the code database");
    addDatabaseOption(*showCommand, options->database);
    showCommand->add_option("file", options->file, "The setup file")->required();
    showCommand->callback([&ctx, options] { ctx.status = show(ctx, *options); });

    // Registered on the app itself, so it is called as "qvl verify" and not below setup, though it
    // shares the same options object.
    auto* verifyCommand =
        app.add_subcommand("verify", "Identify the remote in front and say whether it holds a setup");
    addStationOptions(*verifyCommand, options->station);
    verifyCommand->add_option("--setup", options->file, "The setup file")->required();
    verifyCommand->callback([&ctx, options] { ctx.status = verify(ctx, *options); });
}

}  // namespace quorvel::cli
