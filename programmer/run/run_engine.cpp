#include "programmer/run/run_engine.h"

#include <algorithm>

#include "build_settings.h"
#include "programmer/programmer_errors.h"
#include "programmer/run/code_fields.h"
#include "programmer/run/panel_resources.h"

namespace quorvel {

using namespace std::chrono_literals;
using namespace run_state;

namespace {

constexpr std::chrono::milliseconds kStartDelay = 100ms;
constexpr std::chrono::milliseconds kConnectDelay = 50ms;
constexpr std::chrono::milliseconds kG1Delay = 25ms;
constexpr std::chrono::milliseconds kG2Delay = 2ms;
constexpr std::chrono::milliseconds kG2FailedPingDelay = 50ms;
constexpr std::chrono::milliseconds kG2RestartPause = 50ms;
constexpr std::chrono::milliseconds kFinishPause = 20ms;
constexpr std::uint32_t kStartProgressMaximum = 17;
constexpr std::uint32_t kProbeProgressMaximum = 5;
constexpr std::uint32_t kPingProgressMaximum = 3;

// Any code below the IR category passes, not just kSuccess; finishRun is stricter and compares
// with kSuccess itself.
bool succeeded(ErrorCode e) {
    return e < kCategoryIr;
}

// Works on the numeric order of the states: a state added inside one of these ranges counts as
// writing and makes writing() true.
bool writesRemote(int s) {
    return (s >= kG1BuildUser && s <= kG1VerifyUser) || (s >= kG1PrepareCommon && s <= kG1RestartBase) ||
           (s >= kG2Select && s <= kG2Finish);
}

}  // namespace

RunEngine::RunEngine(RunHost& host, RunContext context) : host_(host), context_(std::move(context)) {}

void RunEngine::start(RunMode mode, bool forceFull, RunOwner* owner) {
    // Outdates a step that is still on the stack when an owner calls this from its callback, so
    // live() turns false there.
    ++generation_;
    active_ = true;
    run_.mode = mode;
    run_.forceFull = forceFull;
    owner_ = owner;
    run_.pressFrame = 0;
    host_.showPicture(PanelPicture::press, panel::kPressFrames[0]);
    host_.setPanelVisible(true);
    setState(kConnect);
    host_.armTimer(RunTimer::step, kStartDelay);
    host_.armTimer(RunTimer::press, panel::kPressPeriod);
    // No real level is -1, so the updateAlignment below draws the lamp even if the last run ended
    // on the same level.
    run_.alignmentShown = -1;
    setProgressRange(kStartProgressMaximum);
    host_.setProgressPosition(0);
    run_.linkQuality = 0;
    updateAlignment();
    // The absence record and unrecognised are not reset here but carry over, so a run started
    // while the remote is still away does not report the same absence again.
    run_.runBudget = kRunBudget;
    run_.commonRewrites = 0;
    run_.baseChecked = false;
    run_.writeBegun = false;
    run_.imageCodes.reset();
}

void RunEngine::hide() {
    ++generation_;
    active_ = false;
    host_.setPanelVisible(false);
    host_.stopTimer(RunTimer::press);
    host_.stopTimer(RunTimer::step);
    host_.stopTimer(RunTimer::spinner);
}

void RunEngine::refreshTexts() {
    host_.showStatus(run_.status);
    // Before the first run there may be no level to show, and a negative one would index outside
    // the bitmap array. updateAlignment would not do here, as it skips an unchanged level.
    if (run_.alignmentShown >= 0) {
        host_.showAlignment(run_.alignmentShown, panel::kAlignmentBitmaps[run_.alignmentShown],
                            run_.alignmentTextId);
    }
}

void RunEngine::step() {
    if (!active_) {
        return;
    }
    stepGeneration_ = generation_;
    // Set before the handler runs, so that a handler can replace it, as stepG2Ping does.
    nextDelay_ = stateDelay(run_.state);
    (this->*stepFor(run_.state))();
    // False once the run has ended or a callback has started another. In the second case start has
    // already armed the timer with its own delay, which must stand.
    if (live()) {
        host_.armTimer(RunTimer::step, nextDelay_);
    }
}

void RunEngine::pressTick() {
    run_.pressFrame = (run_.pressFrame + 1) % static_cast<int>(panel::kPressFrames.size());
    host_.showPicture(PanelPicture::press, panel::kPressFrames[run_.pressFrame]);
}

void RunEngine::spinnerTick() {
    // The index moves before the picture is drawn: after a reset to 0 the first frame shown is
    // 198, and 219 follows only after index 23.
    run_.spinnerFrame = (run_.spinnerFrame + 1) % static_cast<int>(panel::kSpinnerFrames.size());
    host_.showPicture(PanelPicture::activity, panel::kSpinnerFrames[run_.spinnerFrame]);
}

std::chrono::milliseconds RunEngine::stateDelay(int s) const {
    if (s == kConnect) {
        return kConnectDelay;
    }
    // Relies on the numbering: states from kG2Ping upwards get 2 ms, lower ones 25 ms.
    return s >= kG2Ping ? kG2Delay : kG1Delay;
}

RunEngine::Step RunEngine::stepFor(int s) const {
    const bool identify = run_.mode == RunMode::identification;
    switch (s) {
        case kConnect:
            return &RunEngine::stepConnect;
        case kG1Probe:
            return &RunEngine::stepG1Probe;
        case kG2Ping:
            return &RunEngine::stepG2Ping;
        case kG1ReadInfo:
            return &RunEngine::stepG1ReadInfo;
        case kG1ReadCodes:
            return &RunEngine::stepG1ReadCodes;
        case kG1Identified:
            return &RunEngine::stepG1Identified;
        case kG2ReadCodes:
            return &RunEngine::stepG2ReadCodes;
        case kG2ReadEmpty:
            return &RunEngine::stepG2ReadEmpty;
        case kG2Identity:
            // Both modes share this state and kG2End; the mode picks the handler.
            return identify ? &RunEngine::stepG2IdentifyIdentity : &RunEngine::stepG2ProgramIdentity;
        case kG2End:
            return identify ? &RunEngine::stepG2IdentifyEnd : &RunEngine::stepG2ProgramEnd;
        case kG1Versions:
            return &RunEngine::stepG1Versions;
        case kG1BuildUser:
            return &RunEngine::stepG1BuildUser;
        case kG1WriteUser:
            return &RunEngine::stepG1WriteUser;
        case kG1VerifyUser:
            return &RunEngine::stepG1VerifyUser;
        case kG1PrepareCommon:
            return &RunEngine::stepG1Prepare;
        case kG1PrepareBase:
            return &RunEngine::stepG1Prepare;
        case kG1WriteCommon:
            return &RunEngine::stepG1WriteCommon;
        case kG1VerifyCommon:
            return &RunEngine::stepG1VerifyCommon;
        case kG1WriteBase:
            return &RunEngine::stepG1WriteBase;
        case kG1VerifyBase:
            return &RunEngine::stepG1VerifyBase;
        case kG1RestartBase:
            return &RunEngine::stepG1RestartBase;
        case kG1CheckBase:
            return &RunEngine::stepG1CheckBase;
        case kG2Select:
            return &RunEngine::stepG2Select;
        case kG2WriteBlock:
            return &RunEngine::stepG2WriteBlock;
        case kG2VerifyRegion:
            return &RunEngine::stepG2VerifyRegion;
        case kG2CloseRegion:
            return &RunEngine::stepG2CloseRegion;
        case kG2Finish:
            return &RunEngine::stepG2Finish;
        default:
            return &RunEngine::stepConnect;
    }
}

void RunEngine::setState(int s) {
    if (s == kConnect) {
        host_.stopTimer(RunTimer::spinner);
        host_.setProgressPosition(0);
        host_.showPicture(PanelPicture::activity, panel::kBitmapIdle);
        run_.spinnerFrame = 0;
    }
    if (s == kG1Probe || s == kG2Ping) {
        showWorking();
    }
    run_.state = s;
    if (run_.mode == RunMode::programming && writesRemote(s)) {
        // Stays set until the next start, even when the run falls back to kConnect, because the
        // remote may by then be partly written.
        run_.writeBegun = true;
    }
    run_.notConnectedPending = true;
    // Each change of state refills the retries, so calling this for the current state would make
    // them endless.
    run_.stateRetries = kStateRetries;
}

// Failures first use up link quality: at quality 3, three are absorbed, and only the fourth
// reconnects or costs a retry. A linker error ends the run at once whatever the quality. The
// result says whether the link is good enough for work, not whether this exchange succeeded.
bool RunEngine::g1Accounting(ErrorCode e) {
    if (succeeded(e)) {
        run_.linkQuality = std::min(run_.linkQuality + 1, kMaxLinkQuality);
    } else if (categoryOf(e) == kCategoryLinker) {
        finishRun(e);
        return false;
    } else if (run_.linkQuality > 0) {
        --run_.linkQuality;
    } else if (e == kIrNoRemoteAnswer) {
        setState(kConnect);
    } else if (--run_.stateRetries <= 0) {
        finishRun(e);
        return false;
    }
    updateAlignment();
    return run_.linkQuality >= kWorkLinkQuality;
}

void RunEngine::g1Conclude(ErrorCode e, int next) {
    g1Accounting(e);
    // Staying in the same state skips setState and so keeps the retries already spent there.
    if (live() && succeeded(e) && next != run_.state) {
        setState(next);
    }
}

void RunEngine::g2Accounting(ErrorCode e) {
    if (succeeded(e)) {
        run_.linkQuality = std::min(run_.linkQuality + 1, kMaxLinkQuality);
        updateAlignment();
        return;
    }
    // Keeps the lamp on the middle level during the restart; stepConnect then sets the quality to
    // 0.
    run_.linkQuality = 1;
    updateAlignment();
    if (e == kPreparedMessage) {
        // Ends the run now. Other failures take one from a budget that only start refills, so
        // reconnecting does not renew it.
        run_.runBudget = 0;
    } else {
        --run_.runBudget;
    }
    if (run_.runBudget <= 0) {
        finishRun(e);
        // An owner that started or hid a run when told has the panel now.
        if (generation_ != stepGeneration_) {
            return;
        }
    }
    // Also after the run has ended, so that a failed run leaves the bar empty.
    host_.wait(kG2RestartPause);
    setState(kConnect);
}

void RunEngine::g2Conclude(ErrorCode e, int next) {
    g2Accounting(e);
    // After a failure the state is already kConnect and must not be overwritten with next.
    if (live() && succeeded(e) && next != run_.state) {
        setState(next);
    }
}

void RunEngine::finishRun(ErrorCode e) {
    host_.stopTimer(RunTimer::step);
    host_.stopTimer(RunTimer::press);
    host_.stopTimer(RunTimer::spinner);
    // Cleared before the owner is told, since the owner may start a new run in its callback and
    // that run must stay active.
    active_ = false;
    host_.wait(kFinishPause);
    context_.device.g1End();
    showStatus(e == kSuccess ? StatusLine{false, static_cast<std::uint32_t>(panel::kTextProgrammed)}
                             : StatusLine{true, e});
    host_.showPicture(PanelPicture::activity, e == kSuccess ? panel::kBitmapSuccess : panel::kBitmapIdle);
    // Comes last, so that status and picture of this run cannot overwrite those of a run started
    // in the callback.
    if (RunOwner* owner = owner_) {
        owner->onRunFinished(e, run_.id0, run_.id1, run_.remoteId, run_.id3);
    }
}

void RunEngine::reportIdentified() {
    // The sound says a remote has been read: an unrecognised one, read again and again while it lies
    // there, sounds once.
    if (!(run_.unrecognised && run_.unrecognisedReported)) {
        host_.beep();
    }
    run_.unrecognisedReported = run_.unrecognised;
    active_ = false;
    if (RunOwner* owner = owner_) {
        owner->onRemoteIdentified(run_.id0, run_.id1, run_.remoteId, run_.id3, run_.codes);
    }
}

void RunEngine::updateAlignment() {
    // Quality 0 is level 0, 1 to 5 level 1, and 6 or more level 2; going from 6 to 7 redraws
    // nothing.
    const int level = run_.linkQuality <= 0 ? 0 : run_.linkQuality <= 5 ? 1 : 2;
    if (level == run_.alignmentShown) {
        return;
    }
    run_.alignmentShown = level;
    run_.alignmentTextId = panel::kAlignmentTexts[level];
    host_.showAlignment(level, panel::kAlignmentBitmaps[level], run_.alignmentTextId);
}

void RunEngine::showStatus(StatusLine status) {
    run_.status = status;
    host_.showStatus(status);
}

StatusLine RunEngine::workingStatus() const {
    if (run_.mode == RunMode::programming) {
        return {false, static_cast<std::uint32_t>(panel::kTextProgramming)};
    }
    return {false, static_cast<std::uint32_t>(run_.unrecognised ? panel::kTextNotRecognised
                                                                : panel::kTextIdentifying)};
}

// A remote the database does not know is not being worked on: the panel says so and stays still rather
// than turning its spinner while the same remote is read again and again.
void RunEngine::showWorking() {
    showStatus(workingStatus());
    if (run_.mode == RunMode::programming || !run_.unrecognised) {
        host_.armTimer(RunTimer::spinner, panel::kSpinnerPeriod);
        return;
    }
    host_.stopTimer(RunTimer::spinner);
    host_.showPicture(PanelPicture::activity, panel::kBitmapIdle);
    run_.spinnerFrame = 0;
}

void RunEngine::identityRead(std::uint32_t remoteId) {
    const bool unrecognised = context_.image.remoteKeyCount(remoteId) == kEmptyCode;
    // Redraws only when the answer changes, so reading the same remote repeatedly does not restart
    // the spinner timer.
    if (unrecognised != run_.unrecognised) {
        run_.unrecognised = unrecognised;
        showWorking();
    }
}

void RunEngine::remoteAnswered() {
    run_.silentRounds = 0;
    run_.absenceTold = false;
}

void RunEngine::remoteSilent() {
    if (run_.absenceTold || ++run_.silentRounds < kAbsentProbeRounds) {
        return;
    }
    run_.absenceTold = true;
    run_.unrecognised = false;
    run_.unrecognisedReported = false;
    if (RunOwner* owner = owner_) {
        owner->onRemoteAbsent();
    }
}

void RunEngine::progressStep() {
    // Shows the count before raising it, so the first call after a reset shows 0.
    host_.setProgressPosition(run_.progressCount);
    ++run_.progressCount;
}

void RunEngine::setProgressRange(std::uint32_t maximum) {
    // Only the low 16 bits reach the host: 0x10000 would become a range of 0.
    host_.setProgressRange(maximum & 0xFFFF);
}

// Common states: connect to the programmer, then probe for a G1 remote and ping for a G2 remote until one
// answers well enough to work with.

void RunEngine::stepConnect() {
    run_.linkQuality = 0;
    if (context_.device.port().reconnect(build::kProgrammerProductId, build::kProgrammerProductId) !=
        kSuccess) {
        // Shown once per entry into kConnect; further failed attempts stay in this state and leave
        // the status line alone.
        if (run_.notConnectedPending) {
            showStatus({false, static_cast<std::uint32_t>(panel::kTextNotConnected)});
        }
        run_.notConnectedPending = false;
        // Must stay last: the owner may start a run in here, whose setState sets
        // notConnectedPending again.
        remoteSilent();
        return;
    }
    std::uint16_t versionHigh = 0;
    std::uint16_t versionLow = 0;
    std::uint32_t serial = 0;
    if (context_.device.queryVersion(versionHigh, versionLow, serial) == kSuccess &&
        serial != context_.lastProgrammerSerial) {
        // Refers to a value outside the engine, so a programmer is not logged again by the next
        // run. A failed version query is no obstacle, and the run goes on to probe.
        context_.lastProgrammerSerial = serial;
        if (context_.programmerLog) {
            context_.programmerLog->programmerSeen(versionHigh, versionLow, serial);
        }
    }
    setState(kG1Probe);
    run_.notConnectedPending = false;
}

void RunEngine::stepG1Probe() {
    ErrorCode d = context_.device.g1Probe();
    if (succeeded(d) || d == kIrG2Answered) {
        remoteAnswered();
    } else if (run_.linkQuality == 0) {
        // Reached only at quality 0, so one missed probe of a remote just heard does not count as
        // absence.
        remoteSilent();
        // An owner told of the absence may have started or hidden a run.
        if (!live()) {
            return;
        }
    }
    // With no remote in reach, this and the failed ping in stepG2Ping make the run alternate
    // between the two kinds.
    if (d == kIrG2Answered || (run_.linkQuality == 0 && d == kIrNoRemoteAnswer)) {
        setState(kG2Ping);
        return;
    }
    if (d == kIrUnexpectedReply || d == kIrChecksum) {
        // Done after the ping test above, so a garbled reply at quality 0 goes back to kConnect
        // through g1Accounting, without a ping and without costing a retry.
        d = kIrNoRemoteAnswer;
    }
    if (g1Accounting(d) && live()) {
        setState(run_.mode == RunMode::identification ? kG1ReadInfo : kG1Versions);
        run_.progressCount = 0;
        setProgressRange(kProbeProgressMaximum);
    }
}

void RunEngine::stepG2Ping() {
    if (context_.device.g2Ping() != kSuccess) {
        setState(kG1Probe);
        // Replaces the 2 ms of the ping state. A failed ping bypasses g2Accounting and takes
        // nothing from runBudget.
        nextDelay_ = kG2FailedPingDelay;
        return;
    }
    remoteAnswered();
    run_.linkQuality = std::min(run_.linkQuality + 1, kMaxLinkQuality);
    updateAlignment();
    if (run_.linkQuality >= kWorkLinkQuality) {
        setState(kG2Identity);
        run_.progressCount = 0;
        setProgressRange(kPingProgressMaximum);
        host_.setProgressPosition(0);
    }
}

}  // namespace quorvel
