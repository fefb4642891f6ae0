/*
 * Steps the programmer's engine through one run at a time and turns what the engine reported into
 * a StationRun. The engine gets its data through an image builder, an adapter and a guard that can
 * refuse all remotes but one, and it reports to an owner object whose flags and values are read
 * once the loop has ended. These objects live in one Parts and are reused from run to run, so the
 * flags are reset before each start.
 */
#include "setup/remote_station.h"

#include "linker/remote_image.h"
#include "programmer/run/remote_image_adapter.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/run_state.h"
#include "setup/setup_errors.h"

namespace quorvel {

namespace {

// The image builder, held to one remote model when asked: every build names the remote the run has just
// read, and a build is the last thing a run does before it writes.
class OneRemoteImage : public RunImage {
  public:
    explicit OneRemoteImage(RunImage& builder) : builder_(builder) {}

    std::optional<std::uint32_t> onlyRemoteId;

    std::uint32_t remoteKeyCount(std::uint32_t remoteId) const override {
        return builder_.remoteKeyCount(remoteId);
    }
    ErrorCode loadBlock(RunBlock kind, std::uint32_t remoteId, RunBlockLoad& load) override {
        // A refused call returns before the builder is touched, so the output arguments keep what
        // they held.
        return refused(remoteId) ? kSetupOtherRemote : builder_.loadBlock(kind, remoteId, load);
    }
    ErrorCode buildLinkedImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds, std::uint32_t& first,
                               std::uint32_t& last) override {
        return refused(remoteId) ? kSetupOtherRemote
                                 : builder_.buildLinkedImage(remoteId, modelIds, first, last);
    }
    ErrorCode buildDirectImage(std::uint32_t remoteId, const RunDeviceCodes& modelIds,
                               std::array<std::uint32_t, kRunDeviceKeys>& starts,
                               RunDirectImage& image) override {
        return refused(remoteId) ? kSetupOtherRemote
                                 : builder_.buildDirectImage(remoteId, modelIds, starts, image);
    }
    std::span<const std::uint8_t> bytesAt(std::uint32_t address) const override {
        return builder_.bytesAt(address);
    }
    std::uint16_t g1BlockSum(std::uint32_t from, std::uint32_t to) const override {
        return builder_.g1BlockSum(from, to);
    }
    std::uint8_t complementSum(std::uint32_t from, std::uint32_t to) const override {
        return builder_.complementSum(from, to);
    }

  private:
    bool refused(std::uint32_t remoteId) const { return onlyRemoteId && *onlyRemoteId != remoteId; }

    RunImage& builder_;
};

// The main window's side of a run: what it is told, and the programmer it logs.
class Owner : public RunOwner, public ProgrammerLog {
  public:
    explicit Owner(EventLog& log) : log_(log) {}

    // Only the flags are cleared. Identity, codes and result keep an earlier run's values until
    // the engine reports again, so the flags tell whether they belong to this run.
    void reset() {
        identified = false;
        finished = false;
    }
    void onRemoteIdentified(std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId, std::uint32_t id3,
                            const RunDeviceCodes& readCodes) override {
        identified = true;
        identity = {id0, id1, remoteId, id3};
        codes = readCodes;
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

// Reads each unsigned code as signed for the log: 0xFFFFFFFF becomes -1, while values up to
// 0x7FFFFFFF stay as they are.
DeviceCodes logCodes(const SetupCodes& codes) {
    DeviceCodes result;
    for (std::size_t k = 0; k < codes.size(); ++k)
        result[k] = static_cast<std::int32_t>(codes[k]);
    return result;
}

}  // namespace

// What the panel would own: its image, the engine and a host for it.
class RemoteStation::Parts {
  public:
    Parts(AppContext& app, RunClock& clock, TextTable& texts)
        : image(app.database, texts),
          adapter(image, app.database),
          guard(adapter),
          owner(app.log),
          host(clock),
          engine(host, RunContext{app.programmer, guard, models, app.lastProgrammerSerial, &owner}) {}

    // Members are built in the order declared here: the adapter needs the image, the guard needs
    // the adapter, and the engine comes last because it is handed the host, guard, models and
    // owner. Keep that order when adding members; destruction runs it backwards, so the engine
    // goes first.
    RemoteImage image;
    RemoteImageAdapter adapter;
    OneRemoteImage guard;
    RunDeviceCodes models{};
    Owner owner;
    LoopRunHost host;
    RunEngine engine;
};

RemoteStation::RemoteStation(AppContext& app, RunClock& clock, TextTable& texts)
    : app_(app), clock_(clock), parts_(std::make_unique<Parts>(app, clock, texts)) {
    parts_->models.fill(kSetupEmptyKey);
}

// Defined here because the header only declares Parts, and unique_ptr needs the complete type to
// delete it.
RemoteStation::~RemoteStation() = default;

void RemoteStation::setListener(LoopRunHost::Listener listener) {
    parts_->host.setListener(std::move(listener));
}

void RemoteStation::setStopRequest(std::function<bool()> stop) {
    stop_ = std::move(stop);
}

const LoopRunHost& RemoteStation::host() const {
    return parts_->host;
}

// The loop asks the lambda whether to abandon the run. The stop request comes before the time
// limit and the limit before the quiet probes, so when several apply, the first of them names the
// end.
StationRun RemoteStation::runOnce(RunMode mode, bool forceFull, std::chrono::milliseconds limit,
                                  bool endWhenAway) {
    Parts& p = *parts_;
    p.owner.reset();
    const std::chrono::milliseconds start = clock_.now();
    // The stop request leaves this as it is; the two other reasons overwrite it.
    StationEnd abandoned = StationEnd::stopped;
    std::uint64_t seenSteps = p.host.steps();
    int quiet = 0;
    p.engine.start(mode, forceFull, &p.owner);
    const LoopRunHost::LoopEnd end = p.host.run(p.engine, [&] {
        if (stop_ && stop_())
            return true;
        if (limit.count() > 0 && clock_.now() - start >= limit) {
            abandoned = StationEnd::timedOut;
            return true;
        }
        if (endWhenAway) {
            countQuietProbes(seenSteps, quiet);
            if (quiet >= kAwayProbes) {
                abandoned = StationEnd::away;
                return true;
            }
        }
        return false;
    });
    StationRun run;
    run.duration = clock_.now() - start;
    run.identity = p.owner.identity;
    if (end == LoopRunHost::LoopEnd::stopped) {
        // The loop has stopped stepping the engine, but its run is still open; hiding it abandons
        // that run.
        p.engine.hide();
        run.end = abandoned;
    } else if (p.owner.identified) {
        run.end = StationEnd::identified;
        run.codes = p.owner.codes;
    } else {
        run.end = StationEnd::finished;
        run.result = p.owner.result;
    }
    return run;
}

void RemoteStation::countQuietProbes(std::uint64_t& seenSteps, int& quiet) const {
    // An unchanged step count means this state was already counted; without the check one
    // unanswered probe could count repeatedly. Ten silent probes in a row reach kAwayProbes, while
    // an answer after nine takes the count back to 0. At quality 0, states other than the two
    // probes leave the count alone.
    if (parts_->host.steps() == seenSteps)
        return;
    seenSteps = parts_->host.steps();
    const RunState& state = parts_->engine.runState();
    // A probe at link quality 0 had no answer; any answer means a remote is in front.
    if (state.linkQuality > 0)
        quiet = 0;
    else if (state.state == run_state::kG1Probe || state.state == run_state::kG2Ping)
        ++quiet;
}

StationRun RemoteStation::identify(std::chrono::milliseconds limit) {
    const StationRun run = runOnce(RunMode::identification, false, limit, false);
    if (run.end == StationEnd::identified) {
        // The third identity value is the remote id. A remote the database lacks is still logged,
        // with 0xFFFFFFFF in place of 0.
        const bool found = app_.database.remoteInfo(run.identity[2], false, false).found;
        app_.log.identify(found ? 0 : 0xFFFFFFFF, run.identity, logCodes(run.codes));
    }
    return run;
}

StationRun RemoteStation::program(const SetupCodes& models, std::optional<std::uint32_t> onlyRemoteId,
                                  bool forceFull, std::chrono::milliseconds limit, bool endWhenAway) {
    parts_->models = models;
    // Assigned on every call, so an empty value lifts the restriction of an earlier one.
    parts_->guard.onlyRemoteId = onlyRemoteId;
    // The application's codes change even if the run then fails or is abandoned.
    app_.deviceCodes = logCodes(models);
    const StationRun run = runOnce(RunMode::programming, forceFull, limit, endWhenAway);
    if (run.end == StationEnd::finished) {
        app_.log.programming(run.result, run.identity, app_.deviceCodes);
        if (run.result == kSuccess) {
            ++app_.settings.prog;
            // Saved at once: a batch or a command may end at any moment.
            app_.saveSettings();
        }
    }
    return run;
}

StationEnd RemoteStation::waitUntilAway(std::chrono::milliseconds limit) {
    // Identification runs one after another, as long as the remote answers; the probes between them count.
    const std::chrono::milliseconds start = clock_.now();
    for (;;) {
        std::chrono::milliseconds left{};
        if (limit.count() > 0) {
            // Each run gets what remains of the whole wait: with a limit of 60000 ms and 45000 ms
            // gone, it gets 15000. A remainder of zero must return here, because runOnce() takes
            // zero as no limit.
            left = limit - (clock_.now() - start);
            if (left.count() <= 0)
                return StationEnd::timedOut;
        }
        const StationRun run = runOnce(RunMode::identification, false, left, true);
        // After an identified remote or a failed identification another run starts with its quiet
        // count at 0, so the silent probes have to fall within one run.
        if (run.end == StationEnd::away || run.end == StationEnd::stopped || run.end == StationEnd::timedOut)
            return run.end;
    }
}

}  // namespace quorvel
