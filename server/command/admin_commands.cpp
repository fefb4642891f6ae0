/*
 * Sets the dashboard password from the command line. The password comes from a file, a terminal or
 * piped input, is checked for length, and reaches the store as a hash, not as text. The checks on
 * the input come before the store is opened, and the exit code goes back through ctx.status.
 */
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "server/admin/password.h"
#include "server/admin/store_queries.h"
#include "server/command/server_commands.h"
#include "server/update_store.h"

namespace quorvel::server {

namespace {

struct PasswordOptions {
    std::string passwordFile;
};

// One line from the terminal without echo, or from standard input as it comes.
bool readSecretLine(const char* prompt, std::string& line) {
    // Without a terminal there is no echo to switch off and nobody to prompt, so the line is read
    // plainly. Prompts go to the error stream, which leaves standard output to the result.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed, so the cursor is still on the prompt line.
        std::cerr << "\n";
    }
    return read;
}

bool readPassword(const PasswordOptions& options, std::string& password) {
    if (!options.passwordFile.empty()) {
        std::ifstream in(options.passwordFile);
        // Taking one line leaves out the newline at its end. An empty file has no line and counts
        // as unreadable.
        if (!in || !std::getline(in, password)) {
            std::cerr << "quorvel-server set-admin-password: cannot read " << options.passwordFile << "\n";
            return false;
        }
        return true;
    }
    if (!readSecretLine("New admin password: ", password))
        return false;
    // Hidden typing can go wrong unseen, so a terminal is asked twice; piped input needs just one
    // line.
    if (::isatty(STDIN_FILENO)) {
        std::string again;
        if (!readSecretLine("Again: ", again) || again != password) {
            std::cerr << "quorvel-server set-admin-password: the two passwords differ; nothing was changed\n";
            return false;
        }
    }
    return true;
}

int setAdminPassword(const CommandContext& ctx, const PasswordOptions& options) {
    std::string password;
    if (!readPassword(options, password))
        return kExitError;
    if (password.size() < admin::kShortestAdminPassword) {
        std::cerr << "quorvel-server set-admin-password: a password needs at least "
                  << admin::kShortestAdminPassword << " characters; nothing was changed\n";
        return kExitError;
    }
    const std::string uri = resolveStoreUri(ctx.store);
    // The store is migrated through a temporary that is gone before the hash is written;
    // StoreQueries then works on the same uri by itself.
    if (const auto error = UpdateStore(uri, 1).migrate()) {
        std::cerr << "quorvel-server set-admin-password: " << *error << "\n";
        return kExitError;
    }
    const std::optional<std::string> hash = admin::hashAdminPassword(password);
    if (!hash) {
        std::cerr << "quorvel-server set-admin-password: not enough memory to hash the password\n";
        return kExitError;
    }
    admin::StoreQueries store(uri, 1);
    if (!store.writePasswordHash(*hash)) {
        std::cerr << "quorvel-server set-admin-password: " << store.lastError() << "\n";
        return kExitError;
    }
    std::cout << "The admin password is set; every open dashboard session has ended.\n";
    return kExitOk;
}

}  // namespace

void addAdminCommands(CLI::App& app, CommandContext& ctx) {
    // The parser keeps references to these fields and fills them during app.parse, after this
    // function has returned. The shared pointer in the callback keeps them alive until then; ctx
    // is captured by reference and has to outlive the parse too.
    auto options = std::make_shared<PasswordOptions>();
    auto* command = app.add_subcommand(
        "set-admin-password",
        "Set the password of the dashboard under /admin/ (read from the terminal, standard input or a file)");
    addStoreOption(*command, ctx);
    command->add_option("--password-file", options->passwordFile,
                        "Read the password from the first line of this file");
    command->callback([&ctx, options] { ctx.status = setAdminPassword(ctx, *options); });
}

}  // namespace quorvel::server
