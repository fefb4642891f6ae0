#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/core_errors.h"
#include "core/utf.h"
#include "tools/commands.h"
#include "update/qt/qt_update_socket.h"
#include "update/qt/qt_update_timers.h"
#include "update/update_errors.h"
#include "update/update_exchange.h"

namespace quorvel::cli {

namespace {

struct UpdateOptions {
    std::string url;
    int timeoutSeconds = 600;
};

// Its milliseconds stay within a QTimer's.
constexpr int kLongestTimeoutSeconds = 2'000'000;

constexpr std::string_view kHttpScheme = "http://";
constexpr int kProgressBarWidth = 30;

// A stalled exchange has no error of its own; it is reported as the time-out it amounts to.
constexpr ErrorCode kStalledResult = kCategoryServerUnreachable + kSocketTimedOut;

bool finished(UpdateExchange::State state) {
    using State = UpdateExchange::State;
    return state == State::Done || state == State::Failed || state == State::ReloadFailed ||
           state == State::SaveFailed || state == State::Stalled;
}

// The status line as the window would show it; on a terminal the progress bar is redrawn in place.
class StatusPrinter {
  public:
    void show(const UpdateExchange& exchange) {
        // While the response is applied (the button disabled) the bar stands at 100 for a moment only; the
        // final state follows on standard output.
        if (!exchange.buttonEnabled())
            return;
        const std::string status = toUtf8(exchange.status());
        const bool receiving = exchange.state() == UpdateExchange::State::Receiving;
        const int progress = receiving ? exchange.progress() : -1;
        if (status == lastStatus_ && progress == lastProgress_)
            return;
        if (receiving) {
            const int filled = progress * kProgressBarWidth / 100;
            std::fprintf(stderr, "%s%s [%s%s] %3d%%%s", terminal_ ? "\r" : "", status.c_str(),
                         std::string(static_cast<std::size_t>(filled), '#').c_str(),
                         std::string(static_cast<std::size_t>(kProgressBarWidth - filled), ' ').c_str(),
                         progress, terminal_ ? "" : "\n");
        } else if (status != lastStatus_ && !finished(exchange.state())) {
            std::fprintf(stderr, "%s%s\n", lastProgress_ >= 0 && terminal_ ? "\n" : "", status.c_str());
        }
        std::fflush(stderr);
        lastStatus_ = status;
        lastProgress_ = progress;
    }
    // The bar gives way to the final state, except for a stalled exchange, which keeps its last status.
    void end(const UpdateExchange& exchange) {
        if (!terminal_ || lastProgress_ < 0)
            return;
        std::fputs(exchange.state() == UpdateExchange::State::Stalled ? "\n" : "\r\033[K", stderr);
    }

  private:
    bool terminal_ = ::isatty(STDERR_FILENO) != 0;
    std::string lastStatus_;
    int lastProgress_ = -1;
};

// What a command spells out where the window shows one status line or a success: a file that arrived and
// was not written (the window's save error), or a response cut short. Each is a line of the report;
// `result` is the first one's code.
struct Shortfalls {
    std::vector<std::string> lines;
    ErrorCode result = kSuccess;

    void add(ErrorCode code, std::string line) {
        if (result == kSuccess)
            result = code;
        lines.push_back(std::move(line));
    }
};

Shortfalls shortfalls(const UpdateExchange& exchange, const AppContext& app, int installerChecks) {
    Shortfalls found;
    const ResponseContents& contents = exchange.contents();
    if (contents.cutShort) {
        found.add(kUpdateBodyCutShort, "The response was cut short: its last record runs past the " +
                                           std::to_string(exchange.bodyLength()) +
                                           " bytes received and was not applied.");
    }
    if (contents.database && !app.databaseReceived) {
        found.add(kFileWriteFailed, "The received database could not be written; " +
                                        app.locations.databasePath.string() + " is unchanged.");
    }
    // A written installer is always checked; one that never was did not reach the disk.
    if (contents.installer && installerChecks == 0) {
        found.add(kFileWriteFailed, "The received installer could not be written to " +
                                        app.locations.installerPath.string() + ".");
    }
    return found;
}

std::optional<std::u16string> updateUrl(const std::string& option) {
    if (option.empty())
        return UpdateExchange::defaultUrl();
    std::string url = option;
    if (url.starts_with(kHttpScheme))
        url.erase(0, kHttpScheme.size());
    if (url.find("://") != std::string::npos || url.empty() || url.front() == '/')
        return std::nullopt;
    return fromUtf8(url);
}

int runUpdate(CliContext& ctx, const UpdateOptions& options) {
    const auto url = updateUrl(options.url);
    if (!url) {
        std::cerr << "qvl update: the address must be HOST[:PORT]/PATH: " << options.url << "\n";
        return kExitUsage;
    }
    AppContext app(appEnvironment(ctx));
    app.computeLocations();
    app.loadSettings();
    // The request reports the date of the database in use; a missing one reports the empty database's.
    app.loadDatabase();

    int argc = 1;
    char name[] = "qvl";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> ownApplication;
    if (!QCoreApplication::instance())
        ownApplication = std::make_unique<QCoreApplication>(argc, argv);

    // Texts in the language of the stored settings, as the update window would show them.
    UpdateEnvironment update = app.updateEnvironment();
    int installerChecks = 0;
    update.acceptInstaller = [&installerChecks,
                              accept = update.acceptInstaller](const std::filesystem::path& file) {
        ++installerChecks;
        return accept(file);
    };
    QtUpdateSocket socket;
    UpdateExchange* running = nullptr;
    QtUpdateTimers timers([&running](int timerId) {
        if (running)
            running->onTimer(timerId);
    });
    UpdateExchange exchange(update, socket, timers, *url);
    exchange.setTimeLimit(options.timeoutSeconds * 1000);
    running = &exchange;
    StatusPrinter printer;
    exchange.setListener([&] {
        printer.show(exchange);
        if (finished(exchange.state()))
            QCoreApplication::quit();
    });
    exchange.open();
    QCoreApplication::exec();
    printer.end(exchange);
    running = nullptr;
    exchange.close();
    // As the program does at its end: a Prog that the response set without an Id record is kept.
    app.saveSettings();

    const bool stalled = exchange.state() == UpdateExchange::State::Stalled;
    const bool applied = exchange.state() == UpdateExchange::State::Done ||
                         exchange.state() == UpdateExchange::State::SaveFailed;
    const Shortfalls shortfall = applied ? shortfalls(exchange, app, installerChecks) : Shortfalls{};
    const bool done = exchange.state() == UpdateExchange::State::Done && shortfall.lines.empty();
    const ErrorCode result = done                           ? kSuccess
                             : stalled                      ? kStalledResult
                             : shortfall.result != kSuccess ? shortfall.result
                                                            : exchange.result();
    std::string message = toUtf8(stalled ? exchange.stallText() : exchange.status());
    if (!shortfall.lines.empty()) {
        message.clear();
        for (const std::string& line : shortfall.lines)
            message += (message.empty() ? "" : "\n") + line;
    }
    if (ctx.json) {
        printJson({{"result", result},
                   {"message", message},
                   {"databaseReceived", app.databaseReceived},
                   {"installerReceived", app.installerReceived},
                   {"bodyLength", exchange.bodyLength()}});
    } else {
        std::cout << message << "\n";
        if (app.databaseReceived)
            std::cout << "Database replaced: " << app.locations.databasePath.string() << "\n";
        if (app.installerReceived) {
            std::cout << "Installer received and verified: " << app.locations.installerPath.string() << "\n";
        }
    }
    return done ? kExitOk : kExitError;
}

}  // namespace

void addUpdateCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<UpdateOptions>();
    auto* update = app.add_subcommand("update", "Run one update exchange with the update server");
    update->add_option("--url", options->url,
                       "Update address HOST[:PORT]/PATH (default: the update server's /Prod/Check.php)");
    update
        ->add_option("--timeout", options->timeoutSeconds,
                     "End the exchange when it has not completed after this many seconds")
        ->capture_default_str()
        ->check(CLI::Range(1, kLongestTimeoutSeconds));
    update->callback([&ctx, options] { ctx.status = runUpdate(ctx, *options); });
}

}  // namespace quorvel::cli
