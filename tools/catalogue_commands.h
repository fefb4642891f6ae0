#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "database/code_database.h"
#include "tools/cli_support.h"

namespace quorvel::cli {

struct LoadedDatabase {
    CodeDatabase database;
};

// Loads a database for a command, the program's db.dat when `path` is empty; on failure reports the error
// (exit status in ctx) and returns nullptr.
std::unique_ptr<LoadedDatabase> openDatabase(CliContext& ctx, const std::string& path);

// --db FILE, whose default is the program's db.dat.
CLI::Option* addDatabaseOption(CLI::App& command, std::string& path);

// qvl brands, types, search, model, remote, remotes, message: the catalogue queries over one database.
void addCatalogueQueryCommands(CLI::App& app, CliContext& ctx);

}  // namespace quorvel::cli
