/*
 * Identifies the remote in front of the programmer, or programs it with a list of models or a
 * setup file. Both commands open a StationSession, run one operation on it and turn the outcome
 * into an exit status. Programming from a setup file is passed on to programSetup, which opens its
 * own session. When opening or identifying gives nothing, the status to return is taken from ctx.
 * A run that did not finish goes to reportAbandoned, a finished one to a report function.
 */
#include <iostream>
#include <string>

#include "core/utf.h"
#include "tools/commands.h"
#include "tools/setup_commands.h"
#include "tools/station_session.h"
#include "tools/terminal_text.h"

namespace quorvel::cli {

namespace {

// Shared by identify and program: identify uses the station part alone, while program takes either
// models with forceFull or setup.
struct RunOptions {
    StationOptions station;
    std::string models;
    bool forceFull = false;
    SetupProgramOptions setup;
};

// Describes one device key for the text output. Keys count from 0 in the code and from 1 for the
// user, so index 0 prints as "key 1", followed by its label in brackets when the remote model has
// one.
std::string keyLine(AppContext& app, std::size_t key, std::uint32_t code, const RemoteInfo& info) {
    std::string line = "key " + std::to_string(key + 1);
    if (key < info.keyCount && !info.keyLabels[key].empty()) {
        line += " (" + toUtf8(info.keyLabels[key]) + ")";
    }
    // The empty marker is not a model id, so it is answered before the database is asked for
    // names.
    if (code == kSetupEmptyKey) {
        return line + ": empty";
    }
    line += ": model 0x" + hex(code);
    const ModelNames names = app.database.modelNames(code);
    return line + (names.found ? " " + toUtf8(names.brandName) + " " + toUtf8(names.modelName)
                               : " (not in the code database)");
}

int reportIdentified(CliContext& ctx, AppContext& app, const StationRun& run) {
    const RemoteInfo info = app.database.remoteInfo(run.identity[2], true, true);
    if (ctx.json) {
        auto keyNames = nlohmann::json::array();
        // Bounded by the label array as well as by keyCount, so a count larger than the array
        // cannot read past its end.
        for (std::size_t k = 0; k < info.keyCount && k < info.keyLabels.size(); ++k) {
            keyNames.push_back(toUtf8(info.keyLabels[k]));
        }
        nlohmann::json result = identityJson(run.identity);
        result.update({{"codes", run.codes},
                       {"found", info.found},
                       {"remoteName", toUtf8(info.name)},
                       {"keyCount", info.keyCount},
                       {"keyNames", keyNames}});
        printJson(result);
        return kExitOk;
    }
    std::cout << "id0 0x" << hex(run.identity[0]) << ", id1 0x" << hex(run.identity[1]) << ", remote id 0x"
              << hex(run.identity[2]) << ", id3 0x" << hex(run.identity[3]) << "\n";
    if (info.found) {
        std::cout << "remote model: " << fileText(toUtf8(info.name), std::cout) << ", " << info.keyCount
                  << " device keys\n";
    } else {
        std::cout << "remote model: not in the code database\n";
    }
    for (std::size_t k = 0; k < run.codes.size(); ++k) {
        std::cout << fileText(keyLine(app, k, run.codes[k], info), std::cout) << "\n";
    }
    return kExitOk;
}

int identify(CliContext& ctx, const RunOptions& options) {
    auto session = StationSession::open(ctx, options.station);
    if (!session)
        return ctx.status;
    // An empty result means there is no remote to report.
    const std::optional<StationRun> run = session->identifyRemote(ctx);
    return run ? reportIdentified(ctx, session->app(), *run) : ctx.status;
}

int program(CliContext& ctx, const RunOptions& options) {
    // A setup file takes precedence here; the callback has already made sure that exactly one of
    // the two sources is given.
    if (!options.setup.file.empty())
        return programSetup(ctx, options.station, options.setup);
    SetupCodes models;
    // Checked before the session is opened, so a mistyped list ends as a usage error without any
    // use of the programmer.
    if (!parseModelList(options.models, models)) {
        std::cerr << "qvl program: --models takes one to eight model ids separated by commas: "
                  << options.models << "\n";
        return kExitUsage;
    }
    auto session = StationSession::open(ctx, options.station);
    if (!session)
        return ctx.status;
    const StationRun run =
        session->station().program(models, std::nullopt, options.forceFull, session->limit());
    // Ends the progress display before either report below prints.
    session->endRunDisplay();
    if (run.end != StationEnd::finished)
        return session->reportAbandoned(ctx, run.end);
    return reportProgrammed(ctx, run.result, run.identity);
}

}  // namespace

void addRunCommands(CLI::App& app, CliContext& ctx) {
    // The option parser writes into this object and the callbacks read it after this function has
    // returned, so each callback holds a shared pointer that keeps it alive.
    auto options = std::make_shared<RunOptions>();

    CLI::App* identifyCommand =
        app.add_subcommand("identify", "Identify the remote in front of the programmer (or the simulator)");
    addStationOptions(*identifyCommand, options->station);
    identifyCommand->callback([&ctx, options] { ctx.status = identify(ctx, *options); });

    CLI::App* programCommand = app.add_subcommand(
        "program", "Program the remote in front of the programmer with models, or with a setup file");
    addStationOptions(*programCommand, options->station);
    auto* models = programCommand->add_option("--models", options->models,
                                              "Model ids of device keys 1 to 8, comma separated; -1 empty");
    auto* forceFull = programCommand->add_flag("--force-full", options->forceFull,
                                               "Rewrite the common block of a G1 remote");
    auto* setup = addSetupProgramOptions(*programCommand, options->setup);
    models->excludes(setup);
    forceFull->excludes(setup);
    programCommand->callback([&ctx, options] {
        // Equal means both are empty or both are filled, and either is refused. The excludes rules
        // above catch two options given together; this also catches neither being given, which
        // includes --force-full on its own.
        if (options->models.empty() == options->setup.file.empty()) {
            std::cerr << "qvl program: give --models or --setup\n";
            ctx.status = kExitUsage;
            return;
        }
        ctx.status = program(ctx, *options);
    });
}

}  // namespace quorvel::cli
