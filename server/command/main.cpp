/*
 * Registers the commands and parses the command line. The chosen command runs inside app.parse and
 * leaves its exit code in ctx.status.
 */
#include <iostream>

#include "server/command/server_commands.h"

int main(int argc, char** argv) {
    using namespace quorvel::server;
    CLI::App app{"quorvel-server: the maker's update service for Quorvel"};
    app.require_subcommand(1);
    CommandContext ctx;
    addServeCommand(app, ctx);
    addMakerCommands(app, ctx);
    addListingCommands(app, ctx);
    addAdminCommands(app, ctx);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return ctx.status;
}
