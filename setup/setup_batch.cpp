/*
 * Works through remotes one at a time: identify, compare with the setup, program, report, then
 * wait until the remote is gone. programOne() folds the outcome of its runs into one BatchRun and
 * an end; run() turns those into counts and decides whether to go on. Only a stop leaves a started
 * remote uncounted.
 */
#include "setup/setup_batch.h"

#include "programmer/run/run_errors.h"
#include "setup/setup_errors.h"

namespace quorvel {

StationEnd SetupBatch::programOne(BatchRun& run, bool persist, std::chrono::milliseconds limit) {
    StationRun identified;
    do {
        // With persist only the identification goes without a limit; the programming run below
        // still gets it.
        identified = station_.identify(persist ? std::chrono::milliseconds{} : limit);
    } while (persist && identified.end == StationEnd::finished);
    run.identity = identified.identity;
    run.ran = false;
    run.duration = {};
    if (identified.end != StationEnd::identified) {
        run.result = identified.result;
        return identified.end;
    }
    if (!anyRemote_ && identified.identity[2] != setup_.remoteId) {
        run.result = kSetupOtherRemote;
        return StationEnd::finished;
    }
    // Passed on although the identity was just compared, because another remote may be in place
    // when the programming run reads it.
    const std::optional<std::uint32_t> only =
        anyRemote_ ? std::nullopt : std::optional<std::uint32_t>(setup_.remoteId);
    run.ran = true;
    const StationRun programmed = station_.program(setup_.codes(), only, false, limit, persist);
    if (programmed.end == StationEnd::finished)
        run.identity = programmed.identity;
    run.result = programmed.end == StationEnd::away ? kSetupRemoteGone : programmed.result;
    run.duration = programmed.duration;
    // A remote taken away is a failed step, not the end of the batch.
    return programmed.end == StationEnd::away ? StationEnd::finished : programmed.end;
}

BatchSummary SetupBatch::run(std::uint32_t count, const std::function<void(const BatchRun&)>& report,
                             std::chrono::milliseconds runLimit) {
    BatchSummary summary;
    const auto account = [&](const BatchRun& run) {
        if (run.result == kSuccess) {
            ++summary.programmed;
        } else {
            ++summary.failed;
            ++summary.errors[run.result];
        }
        if (report)
            report(run);
    };
    for (std::uint32_t done = 0; count == 0 || done < count;) {
        BatchRun run;
        run.count = done + 1;
        const StationEnd end = programOne(run, true, runLimit);
        if (end == StationEnd::stopped) {
            // A stop during identification interrupts no programming, and ran is still false then.
            summary.interrupted = run.ran;
            break;
        }
        if (end == StationEnd::timedOut)
            run.result = kRunTimedOut;
        ++done;
        account(run);
        if (count != 0 && done >= count)
            break;
        const std::chrono::milliseconds waitStart = station_.clock().now();
        const StationEnd away = station_.waitUntilAway(runLimit);
        if (away == StationEnd::timedOut) {
            // A remote left in front holds up the bench: the next remote's step fails, and the batch ends.
            BatchRun stuck;
            // done already includes the remote just handled: with a count of 5 and the second one
            // left in place, the failed step is number 3.
            stuck.count = done + 1;
            stuck.result = kRunTimedOut;
            stuck.identity = run.identity;
            stuck.notTakenAway = true;
            stuck.duration = station_.clock().now() - waitStart;
            account(stuck);
        }
        if (away != StationEnd::away)
            break;
    }
    return summary;
}

}  // namespace quorvel
