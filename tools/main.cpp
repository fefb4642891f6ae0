/*
 * Builds the qvl command tree and runs the one command the user picks. The add functions register
 * subcommands whose callbacks run inside parse and leave their exit status in ctx, which main
 * returns last.
 */
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "core/atomic_file.h"
#include "tools/cli_support.h"
#include "tools/commands.h"

using namespace quorvel::cli;

int main(int argc, char** argv) {
    quorvel::ignoreFileSizeSignal();
    CliContext ctx;
    CLI::App app{"qvl: the Quorvel command line for makers, technicians and scripts"};
    app.require_subcommand(1);
    // Set before the subcommands are added, since a CLI11 subcommand takes this setting over when
    // it is created; it lets --json also follow the subcommand.
    app.fallthrough();
    app.add_flag("--json", ctx.json, "Machine-readable output");
    app.add_option(
        "--program-dir", ctx.programDirectory,
        "Act as the program in this directory: its Data directory and files (default: beside qvl)");

    addTextCommands(app, ctx);
    addUpdateCommands(app, ctx);
    addSettingsCommands(app, ctx);
    addLogCommands(app, ctx);
    addInstallerCommands(app, ctx);
    addProgrammerCommands(app, ctx);
    addImageCommands(app, ctx);
    addToolCommands(app, ctx);
    addRunCommands(app, ctx);
    addDatabaseCommands(app, ctx);
    addSampleCommands(app, ctx);  // adds to the db command, so after it
    addSimCommands(app, ctx);
    addSetupCommands(app, ctx);

    try {
        // Help requests derive from ParseError, so their handlers stand first; otherwise asking
        // for help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kExitUsage;
    }
    return ctx.status;
}
