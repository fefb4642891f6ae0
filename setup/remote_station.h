#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "context/app_context.h"
#include "programmer/run/loop_run_host.h"
#include "programmer/run/run_clock.h"
#include "setup/setup_file.h"

namespace quorvel {

enum class StationEnd {
    identified,  // an identification run delivered the remote's identity and codes
    finished,    // a run ended with its result (a programming run, or an identification that failed)
    stopped,     // the stop request answered true; the run was abandoned
    timedOut,    // the run had not ended within its time limit; abandoned
    away,        // the remote stopped answering before the run ended; abandoned
};

struct StationRun {
    StationEnd end = StationEnd::stopped;
    ErrorCode result = kSuccess;
    RemoteIdentity identity{};
    SetupCodes codes{};
    // On the station's clock, from the start of the run to its end.
    std::chrono::milliseconds duration{0};
};

// The programmer with a remote in front of it, worked as the main window works it: identification and
// programming runs of the panel's engine over the application's programmer and code database, logged as
// the main window logs them (IdentifyRecord, ProgrammingRecord and Prog, and the programmer once).
class RemoteStation {
  public:
    // A remote counts as taken away once this many probes in a row have had no answer.
    static constexpr int kAwayProbes = 10;

    // `texts` is where the image builder composes its messages, so the caller shows them from there.
    RemoteStation(AppContext& app, RunClock& clock, TextTable& texts);
    ~RemoteStation();
    RemoteStation(const RemoteStation&) = delete;
    RemoteStation& operator=(const RemoteStation&) = delete;

    // What the panel shows, as it changes.
    void setListener(LoopRunHost::Listener listener);
    // Asked between steps; true abandons the run under way (an interrupt).
    void setStopRequest(std::function<bool()> stop);

    // An identification run until a remote reports (logged with an IdentifyRecord) or the run fails.
    // `limit` (zero: none) abandons a run that takes longer.
    StationRun identify(std::chrono::milliseconds limit = {});
    // A programming run of `models`, which become the device codes of the application. With `onlyRemoteId`
    // the image is built for that remote model only: any other remote ends the run with kSetupOtherRemote
    // before anything is written to it. With `endWhenAway` a remote that stops answering (taken away) ends
    // the run as `away`, where the panel would wait for a remote to come back and go on with it.
    StationRun program(const SetupCodes& models, std::optional<std::uint32_t> onlyRemoteId, bool forceFull,
                       std::chrono::milliseconds limit = {}, bool endWhenAway = false);
    // Watches identification runs until the remote in front has stopped answering (kAwayProbes probes in
    // a row): it has been taken away. Nothing is logged. Returns away, stopped (the stop request ended the
    // wait) or timedOut (the remote was still there after `limit`; zero: no limit).
    StationEnd waitUntilAway(std::chrono::milliseconds limit = {});

    RunClock& clock() { return clock_; }
    const LoopRunHost& host() const;

  private:
    class Parts;

    StationRun runOnce(RunMode mode, bool forceFull, std::chrono::milliseconds limit, bool endWhenAway);
    // Counts the probes in a row that had no answer, over the steps the host has taken since the last call.
    void countQuietProbes(std::uint64_t& seenSteps, int& quiet) const;

    AppContext& app_;
    RunClock& clock_;
    std::function<bool()> stop_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace quorvel
