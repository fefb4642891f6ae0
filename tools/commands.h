/*
 * Declares the functions that fill the qvl application with its subcommands. The database, image,
 * installer and log registrations keep a reference to ctx in their callbacks and store the exit
 * status there, so ctx has to outlive the parsing of app.
 */
#pragma once

#include <CLI/CLI.hpp>

#include "tools/cli_support.h"

namespace quorvel::cli {

// One registration per area; each adds its subcommands to the qvl application.
void addTextCommands(CLI::App& app, CliContext& ctx);
void addUpdateCommands(CLI::App& app, CliContext& ctx);
void addSettingsCommands(CLI::App& app, CliContext& ctx);
void addLogCommands(CLI::App& app, CliContext& ctx);
void addInstallerCommands(CLI::App& app, CliContext& ctx);
void addProgrammerCommands(CLI::App& app, CliContext& ctx);
void addImageCommands(CLI::App& app, CliContext& ctx);
void addToolCommands(CLI::App& app, CliContext& ctx);
void addRunCommands(CLI::App& app, CliContext& ctx);
// Also registers the catalogue queries, beside db.
void addDatabaseCommands(CLI::App& app, CliContext& ctx);
void addSampleCommands(CLI::App& app, CliContext& ctx);
void addSimCommands(CLI::App& app, CliContext& ctx);
void addSetupCommands(CLI::App& app, CliContext& ctx);

}  // namespace quorvel::cli
