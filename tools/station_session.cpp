/*
 * Carries a command's runs at the programmer from start-up to exit status. A session exists only
 * once a backend is selected and the code database has loaded; it then shows the station's run
 * changes on standard error and turns Ctrl-C into a stop request. The interrupt flag belongs to
 * the whole process, so a new session clears it before taking over the signal. Results are
 * reported as an error, an abandoned run or a programmed remote, each giving the exit status for
 * the caller.
 */
#include "tools/station_session.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "core/utf.h"
#include "programmer/run/panel_resources.h"
#include "programmer/run/run_errors.h"
#include "simulator/backend_selection.h"
#include "tools/catalogue_commands.h"
#include "tools/terminal_text.h"

namespace quorvel::cli {

namespace {

// Set by the interrupt handler, read between steps: a signal handler can only leave a flag.
volatile std::sig_atomic_t interruptRequested = 0;

// Nothing stops inside the handler: the station asks for the flag through its stop request and
// ends the run itself.
extern "C" void requestInterrupt(int) {
    interruptRequested = 1;
}

constexpr int kProgressBarWidth = 30;

}  // namespace

// The terminal check is made once, for standard error, where all the run display goes.
RunPrinter::RunPrinter(TextTable& texts) : texts_(texts), terminal_(::isatty(STDERR_FILENO) != 0) {}

// Repeated status and alignment values print nothing, because each is compared with the last one
// shown. Progress is dropped altogether when standard error is not a terminal.
void RunPrinter::show(RunChange change, const RunDisplay& display) {
    if (change == RunChange::status && !(display.status == lastStatus_)) {
        lastStatus_ = display.status;
        // An error shows as text() shows any code: a prepared message as composed.
        line(texts_.text(static_cast<std::int32_t>(display.status.value)));
    } else if (change == RunChange::alignment && display.alignmentTextId != lastAlignment_) {
        lastAlignment_ = display.alignmentTextId;
        line(texts_.text(display.alignmentTextId));
    } else if (change == RunChange::progress && terminal_) {
        // A maximum of 0 would divide by zero, so 1 stands in. Clamping the position keeps filled
        // within the width and the padding from going negative. Position 50 of 200 gives 50 * 30 /
        // 200 = 7 marks and 23 spaces.
        const std::uint32_t maximum = display.progressMaximum ? display.progressMaximum : 1;
        const std::uint32_t position = std::min(display.progressPosition, maximum);
        const int filled = static_cast<int>(position * kProgressBarWidth / maximum);
        std::fprintf(stderr, "\r[%s%s] %u/%u", std::string(filled, '#').c_str(),
                     std::string(kProgressBarWidth - filled, ' ').c_str(), position, maximum);
        barShown_ = true;
    }
}

void RunPrinter::end() {
    if (barShown_) {
        // The carriage return goes back to the first column and the escape sequence erases to the
        // end of the line. With barShown_ cleared, a second call writes nothing.
        std::fputs("\r\033[K", stderr);
        barShown_ = false;
    }
}

void RunPrinter::line(std::u16string_view text) {
    // The bar has no line break after it, so without this the text would be written onto its end.
    end();
    std::fprintf(stderr, "%s\n", toUtf8(text).c_str());
}

void addStationOptions(CLI::App& command, StationOptions& options) {
    addDatabaseOption(command, options.database);
    // The check refuses 0 on the command line; the value 0, for no limit, comes from the default
    // alone.
    command.add_option("--timeout", options.timeout, "Stop a run that has not ended after this many seconds")
        ->check(CLI::PositiveNumber);
}

// Each failure leaves its exit status in ctx, so a caller that gets nullptr can simply return.
std::unique_ptr<StationSession> StationSession::open(CliContext& ctx, const StationOptions& options) {
    BackendSelection selection = selectProgrammerBackend();
    if (selection.error != kSuccess) {
        if (!ctx.json && !selection.detail.empty())
            std::cerr << fileText(selection.detail, std::cerr) << "\n";
        ctx.status = reportError(ctx, selection.error);
        return nullptr;
    }
    auto app = std::make_unique<AppContext>(appEnvironment(ctx), std::move(selection.backend));
    app->computeLocations();
    app->loadSettings();
    // A database named by the user is loaded directly; otherwise the application looks for its
    // own.
    const ErrorCode loaded =
        options.database.empty() ? app->loadDatabase() : app->database.load(options.database);
    if (loaded != kSuccess) {
        ctx.status = reportError(ctx, loaded);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<StationSession> session(new StationSession(ctx, std::move(app)));
    // Fractions of a second count: 1.5 becomes 1500 ms.
    session->limit_ = std::chrono::milliseconds(static_cast<std::int64_t>(options.timeout * 1000));
    return session;
}

StationSession::StationSession(CliContext& ctx, std::unique_ptr<AppContext> app)
    : ctx_(ctx), app_(std::move(app)), printer_(ctx.texts) {
    // Builders compose their messages in the texts that the error report reads.
    station_ = std::make_unique<RemoteStation>(*app_, clock_, ctx.texts);
    station_->setStopRequest([] { return interruptRequested != 0; });
    showRuns(!ctx.json);
    // Cleared before the handler goes in, so that a Ctrl-C from an earlier session does not stop
    // this one's first run.
    interruptRequested = 0;
    previousHandler_ = std::signal(SIGINT, requestInterrupt);
}

StationSession::~StationSession() {
    // Gives Ctrl-C back the effect it had before the session.
    std::signal(SIGINT, previousHandler_);
    printer_.end();
}

bool StationSession::interrupted() const {
    return interruptRequested != 0;
}

void StationSession::showRuns(bool shown) {
    if (shown && !ctx_.json) {
        // The listener holds this, so it depends on the session staying at one address; open hands
        // it out by pointer. With --json the listener stays empty even when shown is true.
        station_->setListener(
            [this](RunChange change, const RunDisplay& display) { printer_.show(change, display); });
    } else {
        station_->setListener({});
    }
}

std::string StationSession::remoteName(std::uint32_t remoteId) {
    const RemoteInfo info = app_->database.remoteInfo(remoteId, true, false);
    if (!info.found)
        return "remote 0x" + hex(remoteId) + " (not in the code database)";
    return toUtf8(info.name) + " (0x" + hex(remoteId) + ")";
}

// Any end other than stopped is reported as a time-out, so callers must deal with identified and
// finished runs first.
int StationSession::reportAbandoned(CliContext& ctx, StationEnd end) {
    printer_.end();
    const bool interrupted = end == StationEnd::stopped;
    if (!ctx.json)
        std::cerr << (interrupted ? "the run was interrupted" : "the run did not end within the time-out")
                  << "\n";
    return reportError(ctx, interrupted ? kRunStopped : kRunTimedOut);
}

// A failed result serves as the id of its own message text. With --json the identity is included
// on failure too.
int reportProgrammed(CliContext& ctx, ErrorCode result, const RemoteIdentity& identity) {
    const std::string message = toUtf8(
        ctx.texts.text(result == kSuccess ? panel::kTextProgrammed : static_cast<std::int32_t>(result)));
    if (ctx.json) {
        nlohmann::json report{{"result", result}, {"message", message}};
        report.update(identityJson(identity));
        printJson(report);
        return result == kSuccess ? kExitOk : kExitError;
    }
    if (result != kSuccess) {
        return reportError(ctx, result);
    }
    std::cout << message << "\n";
    return kExitOk;
}

std::optional<StationRun> StationSession::identifyRemote(CliContext& ctx) {
    const StationRun run = station_->identify(limit_);
    printer_.end();
    if (run.end == StationEnd::identified)
        return run;
    // A finished run that did not identify a remote carries its own error in result; the remaining
    // ends are abandoned runs.
    ctx.status =
        run.end == StationEnd::finished ? reportError(ctx, run.result) : reportAbandoned(ctx, run.end);
    return std::nullopt;
}

// "100,101" fills keys 0 and 1 and leaves the rest empty. More items than keys, an unreadable item
// or an empty text give false, and codes may then be partly filled. A trailing comma adds no item.
bool parseModelList(const std::string& text, SetupCodes& codes) {
    codes.fill(kSetupEmptyKey);
    std::stringstream list(text);
    std::string item;
    std::size_t key = 0;
    while (std::getline(list, item, ',')) {
        const std::optional<std::uint32_t> value = parseWord(item);
        if (!value || key >= codes.size())
            return false;
        codes[key++] = *value;
    }
    return key > 0;
}

// The position in the identity decides the meaning: the remote id is third, after id0 and id1.
nlohmann::json identityJson(const RemoteIdentity& identity) {
    return {{"id0", identity[0]}, {"id1", identity[1]}, {"remoteId", identity[2]}, {"id3", identity[3]}};
}

}  // namespace quorvel::cli
