#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "context/app_context.h"
#include "programmer/run/run_clock.h"
#include "setup/remote_station.h"
#include "tools/cli_support.h"

namespace quorvel::cli {

// What the panel shows, on the terminal: status and alignment as lines, the progress bar redrawn in place
// when standard error is a terminal.
class RunPrinter {
  public:
    explicit RunPrinter(TextTable& texts);

    void show(RunChange change, const RunDisplay& display);
    // Clears a bar drawn in place.
    void end();

  private:
    void line(std::u16string_view text);

    TextTable& texts_;
    bool terminal_;
    bool barShown_ = false;
    StatusLine lastStatus_{false, 0};
    std::int32_t lastAlignment_ = 0;
};

// The options every command at the programmer shares.
struct StationOptions {
    std::string database;
    double timeout = 0;  // seconds; 0: none
};
void addStationOptions(CLI::App& command, StationOptions& options);

// The program's application over the programmer (or the simulator QUORVEL_SIMULATOR names), with its
// settings, event log and code database, and a station for runs in real time. Ctrl-C asks the station's
// runs to stop while the session lives.
class StationSession {
  public:
    // Reports what fails (the exit status in ctx) and returns nullptr.
    static std::unique_ptr<StationSession> open(CliContext& ctx, const StationOptions& options);
    ~StationSession();

    AppContext& app() { return *app_; }
    RemoteStation& station() { return *station_; }
    // The per-run limit of --timeout (zero: none).
    std::chrono::milliseconds limit() const { return limit_; }
    // Whether Ctrl-C was pressed.
    bool interrupted() const;
    // Shows each run's status lines and progress (not with --json).
    void showRuns(bool shown);
    void endRunDisplay() { printer_.end(); }

    // "QX-3 Lite (0x33440103)", or "remote 0x33440103 (not in the code database)".
    std::string remoteName(std::uint32_t remoteId);

    // The report of a run that was abandoned: interrupted or timed out.
    int reportAbandoned(CliContext& ctx, StationEnd end);
    // An identification run within the limit; a failed or abandoned one is reported (the exit status in
    // ctx) and gives nothing.
    std::optional<StationRun> identifyRemote(CliContext& ctx);

  private:
    StationSession(CliContext& ctx, std::unique_ptr<AppContext> app);

    CliContext& ctx_;
    std::unique_ptr<AppContext> app_;
    SteadyRunClock clock_;
    std::unique_ptr<RemoteStation> station_;
    RunPrinter printer_;
    std::chrono::milliseconds limit_{0};
    void (*previousHandler_)(int) = nullptr;
};

// The end of a programming run as `qvl program` reports it: the result text, or the error.
int reportProgrammed(CliContext& ctx, ErrorCode result, const RemoteIdentity& identity);

// One to eight model ids separated by commas (-1 for an empty key); the keys not given are empty.
bool parseModelList(const std::string& text, SetupCodes& codes);

nlohmann::json identityJson(const RemoteIdentity& identity);

}  // namespace quorvel::cli
