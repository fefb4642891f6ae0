#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace quorvel::server {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;

// What every command shares: the store it works on and the status to exit with.
struct CommandContext {
    std::string store;
    int status = kExitOk;
};

void addServeCommand(CLI::App& app, CommandContext& ctx);
void addMakerCommands(CLI::App& app, CommandContext& ctx);
void addListingCommands(CLI::App& app, CommandContext& ctx);
void addAdminCommands(CLI::App& app, CommandContext& ctx);

// Adds --store to a command.
void addStoreOption(CLI::App& command, CommandContext& ctx);

}  // namespace quorvel::server
