#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "setup/remote_station.h"
#include "setup/setup_file.h"

namespace quorvel {

// One remote of a batch, as its line reports it.
struct BatchRun {
    std::uint32_t count = 0;  // 1 for the first remote of the batch
    ErrorCode result = kSuccess;
    RemoteIdentity identity{};
    // Whether a programming run was started, and how long it took on the station's clock.
    bool ran = false;
    // The step waited for the previous remote to be taken away, and it was still there at the time limit.
    bool notTakenAway = false;
    std::chrono::milliseconds duration{0};
};

struct BatchSummary {
    std::uint32_t programmed = 0;
    std::uint32_t failed = 0;
    std::map<ErrorCode, std::uint32_t> errors;
    // A run was under way when the batch was stopped; it is not counted (nor logged, as the window's
    // panel abandons a hidden run).
    bool interrupted = false;
};

// Programs remotes one after another with one setup, as a technician at a bench does: each remote put in
// front of the programmer is identified, refused when it is not of the setup's remote model (unless any
// remote is allowed), programmed and reported; then the batch waits for it to be taken away and for the
// next one, watching the identification. It ends when the station's stop request answers true, after
// `count` remotes when that is not 0, or with a failed step when a remote is not taken away within the
// run limit.
class SetupBatch {
  public:
    SetupBatch(RemoteStation& station, const RemoteSetup& setup, bool anyRemote)
        : station_(station), setup_(setup), anyRemote_(anyRemote) {}

    // One remote: identified, checked and programmed. `persist` identifies again after a failed
    // identification (a remote still being put in place) instead of taking its error as the result. Each run
    // has `limit` (zero: none), except a persisting identification, which waits as long as it takes. Returns
    // finished with run.result set, or how the runs were abandoned.
    // A persisting run also ends when its remote is taken away before the end (kSetupRemoteGone), instead of
    // waiting for it to come back.
    StationEnd programOne(BatchRun& run, bool persist, std::chrono::milliseconds limit = {});

    BatchSummary run(std::uint32_t count, const std::function<void(const BatchRun&)>& report,
                     std::chrono::milliseconds runLimit = {});

  private:
    RemoteStation& station_;
    const RemoteSetup& setup_;
    bool anyRemote_;
};

}  // namespace quorvel
