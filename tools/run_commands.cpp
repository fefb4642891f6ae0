#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/utf.h"
#include "linker/remote_image.h"
#include "programmer/run/loop_run_host.h"
#include "programmer/run/remote_image_adapter.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/run_errors.h"
#include "simulator/backend_selection.h"
#include "tools/catalogue_commands.h"
#include "tools/commands.h"

namespace quorvel::cli {

namespace {

// Set by the interrupt handler, read between steps: a signal handler can only leave a flag.
volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void requestInterrupt(int) {
    interruptRequested = 1;
}

constexpr int kProgressBarWidth = 30;
constexpr std::int32_t kTextProgrammed = 165;

struct RunOptions {
    std::string database;
    std::string models;
    bool forceFull = false;
    double timeout = 0;
};

// What the panel shows, on the terminal: status and alignment as lines, the progress bar redrawn in place
// when standard error is a terminal.
class RunPrinter {
  public:
    explicit RunPrinter(TextTable& texts) : texts_(texts) {}

    void show(RunChange change, const RunDisplay& display) {
        if (change == RunChange::status && !(display.status == lastStatus_)) {
            lastStatus_ = display.status;
            // An error shows as text() shows any code: a prepared message as composed.
            line(texts_.text(static_cast<std::int32_t>(display.status.value)));
        } else if (change == RunChange::alignment && display.alignmentTextId != lastAlignment_) {
            lastAlignment_ = display.alignmentTextId;
            line(texts_.text(display.alignmentTextId));
        } else if (change == RunChange::progress && terminal_) {
            const std::uint32_t maximum = display.progressMaximum ? display.progressMaximum : 1;
            const std::uint32_t position = std::min(display.progressPosition, maximum);
            const int filled = static_cast<int>(position * kProgressBarWidth / maximum);
            std::fprintf(stderr, "\r[%s%s] %u/%u", std::string(filled, '#').c_str(),
                         std::string(kProgressBarWidth - filled, ' ').c_str(), position, maximum);
            barShown_ = true;
        }
    }
    void end() { clearBar(); }

  private:
    void line(std::u16string_view text) {
        clearBar();
        std::fprintf(stderr, "%s\n", toUtf8(text).c_str());
    }
    void clearBar() {
        if (barShown_) {
            std::fputs("\r\033[K", stderr);
            barShown_ = false;
        }
    }

    TextTable& texts_;
    bool terminal_ = ::isatty(STDERR_FILENO) != 0;
    bool barShown_ = false;
    StatusLine lastStatus_{false, 0};
    std::int32_t lastAlignment_ = 0;
};

// The owner the main window would be, and the programmer log entry it keeps.
class RunResult : public RunOwner, public ProgrammerLog {
  public:
    explicit RunResult(EventLog& log) : log_(log) {}

    void onRemoteIdentified(std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId, std::uint32_t id3,
                            const RunDeviceCodes& codes) override {
        identified = true;
        identity = {id0, id1, remoteId, id3};
        this->codes = codes;
    }
    void onRunFinished(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                       std::uint32_t id3) override {
        finished = true;
        result = e;
        identity = {id0, id1, remoteId, id3};
    }
    void programmerSeen(std::uint32_t versionHigh, std::uint32_t versionLow, std::uint32_t serial) override {
        log_.programmer(versionHigh, versionLow, serial);
    }

    bool identified = false;
    bool finished = false;
    ErrorCode result = kSuccess;
    RemoteIdentity identity{};
    RunDeviceCodes codes{};

  private:
    EventLog& log_;
};

bool parseModels(const std::string& text, RunDeviceCodes& codes) {
    codes.fill(0xFFFFFFFF);
    std::stringstream list(text);
    std::string item;
    std::size_t key = 0;
    while (std::getline(list, item, ',')) {
        const std::optional<std::uint32_t> value = parseWord(item);
        if (!value || key >= codes.size()) {
            return false;
        }
        codes[key++] = *value;
    }
    return key > 0;
}

DeviceCodes toLogCodes(const RunDeviceCodes& codes) {
    DeviceCodes result;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        result[i] = static_cast<std::int32_t>(codes[i]);
    }
    return result;
}

std::string keyLine(AppContext& app, std::size_t key, std::uint32_t code, const RemoteInfo& info) {
    std::string line = "key " + std::to_string(key + 1);
    if (key < info.keyCount && !info.keyLabels[key].empty()) {
        line += " (" + toUtf8(info.keyLabels[key]) + ")";
    }
    if (code == 0xFFFFFFFF) {
        return line + ": empty";
    }
    line += ": model 0x" + hex(code);
    const ModelNames names = app.database.modelNames(code);
    return line + (names.found ? " " + toUtf8(names.brandName) + " " + toUtf8(names.modelName)
                               : " (not in the code database)");
}

int reportIdentified(CliContext& ctx, AppContext& app, const RunResult& run) {
    const RemoteInfo info = app.database.remoteInfo(run.identity[2], true, true);
    app.log.identify(info.found ? 0 : 0xFFFFFFFF, run.identity, toLogCodes(run.codes));
    if (ctx.json) {
        auto keyNames = nlohmann::json::array();
        for (std::size_t k = 0; k < info.keyCount && k < info.keyLabels.size(); ++k) {
            keyNames.push_back(toUtf8(info.keyLabels[k]));
        }
        printJson({{"id0", run.identity[0]},
                   {"id1", run.identity[1]},
                   {"remoteId", run.identity[2]},
                   {"id3", run.identity[3]},
                   {"codes", run.codes},
                   {"found", info.found},
                   {"remoteName", toUtf8(info.name)},
                   {"keyCount", info.keyCount},
                   {"keyNames", keyNames}});
        return kExitOk;
    }
    std::cout << "id0 0x" << hex(run.identity[0]) << ", id1 0x" << hex(run.identity[1]) << ", remote id 0x"
              << hex(run.identity[2]) << ", id3 0x" << hex(run.identity[3]) << "\n";
    if (info.found) {
        std::cout << "remote model: " << toUtf8(info.name) << ", " << info.keyCount << " device keys\n";
    } else {
        std::cout << "remote model: not in the code database\n";
    }
    for (std::size_t k = 0; k < run.codes.size(); ++k) {
        std::cout << keyLine(app, k, run.codes[k], info) << "\n";
    }
    return kExitOk;
}

int reportProgrammed(CliContext& ctx, AppContext& app, const RunResult& run) {
    app.log.programming(run.result, run.identity, app.deviceCodes);
    if (run.result == kSuccess) {
        ++app.settings.prog;
        app.saveSettings();
    }
    const std::string message = toUtf8(
        ctx.texts.text(run.result == kSuccess ? kTextProgrammed : static_cast<std::int32_t>(run.result)));
    if (ctx.json) {
        printJson({{"result", run.result},
                   {"message", message},
                   {"id0", run.identity[0]},
                   {"id1", run.identity[1]},
                   {"remoteId", run.identity[2]},
                   {"id3", run.identity[3]}});
        return run.result == kSuccess ? kExitOk : kExitError;
    }
    if (run.result != kSuccess) {
        return reportError(ctx, run.result);
    }
    std::cout << message << "\n";
    return kExitOk;
}

int runOnRemote(CliContext& ctx, const RunOptions& options, RunMode mode) {
    RunDeviceCodes models;
    models.fill(0xFFFFFFFF);
    if (mode == RunMode::programming && !parseModels(options.models, models)) {
        std::cerr << "qvl program: --models takes one to eight model ids separated by commas: "
                  << options.models << "\n";
        return kExitUsage;
    }
    BackendSelection selection = selectProgrammerBackend();
    if (selection.error != kSuccess) {
        if (!ctx.json && !selection.detail.empty()) {
            std::cerr << selection.detail << "\n";
        }
        return reportError(ctx, selection.error);
    }
    AppContext app(appEnvironment(ctx), std::move(selection.backend));
    app.computeLocations();
    app.loadSettings();
    const ErrorCode loaded = options.database.empty()
                                 ? app.loadDatabase()
                                 : app.database.load(options.database, app.exchangeBuffer);
    if (loaded != kSuccess) {
        return reportError(ctx, loaded);
    }
    app.deviceCodes = toLogCodes(models);

    // Builders compose their messages in the texts that the error report reads.
    RemoteImage image(app.database, ctx.texts);
    RemoteImageAdapter builder(image, app.database);
    RunResult run(app.log);
    SteadyRunClock clock;
    LoopRunHost host(clock);
    RunPrinter printer(ctx.texts);
    if (!ctx.json) {
        host.setListener(
            [&printer](RunChange change, const RunDisplay& display) { printer.show(change, display); });
    }
    RunEngine engine(host, RunContext{app.programmer, builder, models, app.lastProgrammerSerial, &run});

    interruptRequested = 0;
    const auto previous = std::signal(SIGINT, requestInterrupt);
    const auto deadline =
        clock.now() + std::chrono::milliseconds(static_cast<std::int64_t>(options.timeout * 1000));
    engine.start(mode, options.forceFull, &run);
    const LoopRunHost::LoopEnd end = host.run(
        engine, [&] { return interruptRequested != 0 || (options.timeout > 0 && clock.now() >= deadline); });
    std::signal(SIGINT, previous);
    printer.end();

    if (end == LoopRunHost::LoopEnd::stopped) {
        engine.hide();
        const bool interrupted = interruptRequested != 0;
        if (!ctx.json) {
            std::cerr << (interrupted ? "the run was interrupted" : "the run did not end within the time-out")
                      << "\n";
        }
        return reportError(ctx, interrupted ? kRunStopped : kRunTimedOut);
    }
    if (run.identified) {
        return reportIdentified(ctx, app, run);
    }
    if (mode == RunMode::programming) {
        return reportProgrammed(ctx, app, run);
    }
    return reportError(ctx, run.result);
}

void addRunOptions(CLI::App& command, RunOptions& options) {
    addDatabaseOption(command, options.database);
    command.add_option("--timeout", options.timeout, "Stop a run that has not ended after this many seconds")
        ->check(CLI::PositiveNumber);
}

}  // namespace

void addRunCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<RunOptions>();

    CLI::App* identify =
        app.add_subcommand("identify", "Identify the remote in front of the programmer (or the simulator)");
    addRunOptions(*identify, *options);
    identify->callback([&ctx, options] { ctx.status = runOnRemote(ctx, *options, RunMode::identification); });

    CLI::App* program =
        app.add_subcommand("program", "Program the remote in front of the programmer with models");
    addRunOptions(*program, *options);
    program
        ->add_option("--models", options->models,
                     "Model ids of device keys 1 to 8, comma separated; -1 empty")
        ->required();
    program->add_flag("--force-full", options->forceFull, "Rewrite the common block of a G1 remote");
    program->callback([&ctx, options] { ctx.status = runOnRemote(ctx, *options, RunMode::programming); });
}

}  // namespace quorvel::cli
