#include "ui/device_key_steps.h"

#include "build_settings.h"
#include "context/app_context.h"
#include "programmer/run/run_errors.h"

namespace quorvel {

using namespace main_window;

namespace {

constexpr std::uint32_t kRemoteFound = 0;
constexpr std::uint32_t kRemoteNotFound = 0xFFFFFFFF;
// Lookups cast the code to std::uint32_t, so an empty key asks the database for model 0xFFFFFFFF.
constexpr std::int32_t kEmptyKey = -1;
// "A remote is being programmed. Stop now?"
constexpr std::int32_t kTextStopRun = 170;

// The bound is kDeviceKeyCount rather than kKeyRows, so a step can belong to a code that has no
// row on screen.
bool choosingStep(int step) {
    return step >= 1 && step <= static_cast<int>(kDeviceKeyCount);
}

}  // namespace

DeviceKeySteps::DeviceKeySteps(AppContext& app, WindowTimers& timers, StepView& view)
    : app_(app), timers_(timers), view_(view) {
    timers_.setHandler(kAssignTimerId, [this] { assignPendingModel(); });
    timers_.setHandler(kAnimationTimerId, [this] { nextHowToFrame(); });
    for (int k = 1; k <= kKeyRows; ++k)
        keys_.rows[k - 1].pictures = deviceKeyPictures(k, false);
}

// Both handlers capture this and the timers belong to the caller, so they are stopped and then
// emptied; otherwise a later tick could call into a destroyed object.
DeviceKeySteps::~DeviceKeySteps() {
    timers_.stop(kAssignTimerId);
    timers_.stop(kAnimationTimerId);
    timers_.setHandler(kAssignTimerId, {});
    timers_.setHandler(kAnimationTimerId, {});
}

void DeviceKeySteps::open() {
    showDeviceKeys();
    // The identify step stops the animation timer, so no tick would put up the first frame; it is
    // shown by hand here.
    animationIndex_ = 0;
    view_.showHowToFrame(kHowToFrames[0]);
    enterStep(kIdentifyStep);
}

void DeviceKeySteps::enterStep(int n) {
    currentStep_ = n;
    if (n == kIdentifyStep || n == kProgramStep) {
        view_.enableSearchForm(false);
        timers_.stop(kAnimationTimerId);
        const bool programming = n == kProgramStep;
        // Ctrl is sampled at the moment a programming run starts; an identification run passes
        // false without asking.
        view_.startRun(programming ? RunMode::programming : RunMode::identification,
                       programming && view_.ctrlHeld());
    } else {
        // The form is enabled and the panel hidden before the brand box is given the focus,
        // because a disabled or hidden box cannot hold it.
        view_.enableSearchForm(true);
        view_.hidePanel();
        // The key being chosen keeps its chosen look rather than the focus picture; the choice starts
        // at the brand.
        view_.focusBrandBox();
        animationIndex_ = 0;
        timers_.start(kAnimationTimerId, kAnimationPeriod, true);
    }
    keys_.identifyPictures = n == kIdentifyStep ? kIdentifyRunningPictures : kIdentifyPictures;
    // The row matching n gets its chosen pictures and the others lose them; on the identify and
    // program steps no row matches, so all return to normal.
    for (int k = 1; k <= kKeyRows; ++k)
        keys_.rows[k - 1].pictures = deviceKeyPictures(k, k == n);
    publish();
}

void DeviceKeySteps::stepCommand(int n) {
    if (mayStopRun())
        enterStep(n);
}

bool DeviceKeySteps::mayStopRun() {
    if (!view_.runWriting())
        return true;
    const bool stop = view_.ask(app_.texts.text(kTextStopRun));
    // The run goes on while the question waits. One that ended meanwhile closed it: its result stands,
    // and the command, asked of a run that no longer exists, is left to the user to give again rather
    // than ending the window or replacing the result under their eyes.
    if (!stop || !view_.runWriting())
        return false;
    const RunState run = view_.runState();
    view_.hidePanel();
    ++counters_.failedRunCount;
    logProgramming(kRunStoppedByUser, run.id0, run.id1, run.remoteId, run.id3);
    return true;
}

// Rows past the identified key count are hidden but keep their last label. With a count of 4, rows
// 0 to 3 are shown and 4 and 5 are not.
void DeviceKeySteps::showDeviceKeys() {
    for (int i = 0; i < kKeyRows; ++i) {
        DeviceKeyRow& row = keys_.rows[i];
        row.shown = i < static_cast<int>(app_.identifiedKeyCount);
        if (row.shown)
            row.label = app_.keyNames[i];
        updateKeyMapButton(i);
    }
    publish();
}

void DeviceKeySteps::showNames(int i, std::int32_t modelId) {
    const ModelNames names = app_.database.modelNames(static_cast<std::uint32_t>(modelId));
    keys_.rows[i].brand.assign(names.brandName);
    keys_.rows[i].model.assign(names.modelName);
}

void DeviceKeySteps::refreshKeyLabels() {
    bool anyModel = false;
    for (int i = 0; i < kKeyRows; ++i) {
        // A reference, so the codes in AppContext itself are corrected. It must happen before the
        // names, the Program state and the key map button are derived from the code below. With 3
        // identified keys, codes 0 to 2 survive if the database knows them, and 3 to 5 become
        // kEmptyKey.
        std::int32_t& code = app_.deviceCodes[i];
        if (i < static_cast<int>(app_.identifiedKeyCount)) {
            if (!app_.database.modelNames(static_cast<std::uint32_t>(code)).found)
                code = kEmptyKey;
        } else {
            code = kEmptyKey;
        }
        showNames(i, code);
        anyModel = anyModel || code != kEmptyKey;
        updateKeyMapButton(i);
    }
    for (std::size_t i = kKeyRows; i < kDeviceKeyCount; ++i)
        app_.deviceCodes[i] = kEmptyKey;
    keys_.programEnabled = anyModel;
    publish();
}

// Slots without a row are ignored, since assignPendingModel() may pass one. Publishing is left to
// the caller.
void DeviceKeySteps::updateKeyMapButton(int i) {
    if (i < 0 || i >= kKeyRows)
        return;
    DeviceKeyRow& row = keys_.rows[i];
    row.keyMapShown = i < static_cast<int>(app_.identifiedKeyCount);
    if (row.keyMapShown) {
        row.keyMapEnabled =
            app_.database.keyAssignmentDocument(static_cast<std::uint32_t>(app_.deviceCodes[i])) > 0;
    }
}

void DeviceKeySteps::openKeyAssignment(std::uint32_t modelId) {
    const std::uint32_t document = app_.database.keyAssignmentDocument(modelId);
    if (document == 0)
        return;
    view_.openAddress("http://" + std::string(build::kWebHost) + "/dl/Key_assignment/" +
                      std::to_string(document) + ".pdf");
}

void DeviceKeySteps::clearKey(int k) {
    if (k < 1 || k > kKeyRows)
        return;
    app_.deviceCodes[k - 1] = kEmptyKey;
    // Recomputes programEnabled too, so clearing the last remaining model also disables the
    // Program button.
    refreshKeyLabels();
}

void DeviceKeySteps::openKeyMap(int k) {
    if (k >= 1 && k <= kKeyRows)
        openKeyAssignment(static_cast<std::uint32_t>(app_.deviceCodes[k - 1]));
}

void DeviceKeySteps::modelPicked(std::uint32_t modelId) {
    // A second pick before the timer fires overwrites the first, so the latest one is assigned.
    pendingModel_ = static_cast<std::int32_t>(modelId);
    timers_.start(kAssignTimerId, kAssignDelay, false);
}

void DeviceKeySteps::assignPendingModel() {
    timers_.stop(kAssignTimerId);
    const std::int32_t model = pendingModel_;
    // Taken and reset before the checks below, so a rejected pick cannot be used by a later tick.
    pendingModel_ = -1;
    // The step may have changed during the delay; a pick that arrives outside the key steps is
    // dropped.
    if (!choosingStep(currentStep_) || !app_.database.modelNames(static_cast<std::uint32_t>(model)).found)
        return;
    const int i = currentStep_ - 1;
    keys_.programEnabled = true;
    app_.deviceCodes[i] = model;
    if (i < kKeyRows)
        showNames(i, model);
    updateKeyMapButton(i);
    publish();
    // With 3 identified keys, a model for key 1 leads to step 2, one for key 2 to step 3, and one
    // for key 3 straight into the programming run.
    enterStep(currentStep_ < static_cast<int>(app_.identifiedKeyCount) ? currentStep_ + 1 : kProgramStep);
}

void DeviceKeySteps::nextHowToFrame() {
    view_.showHowToFrame(kHowToFrames[animationIndex_]);
    animationIndex_ = (animationIndex_ + 1) % static_cast<int>(kHowToFrames.size());
}

void DeviceKeySteps::onRemoteIdentified(std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                                        std::uint32_t id3, const RunDeviceCodes& codes) {
    DeviceCodes received;
    for (std::size_t i = 0; i < kDeviceKeyCount; ++i)
        received[i] = static_cast<std::int32_t>(codes[i]);
    // The codes are stored as the remote reported them, whether or not the database knows the
    // remote.
    app_.deviceCodes = received;
    app_.remoteId = remoteId;
    app_.remoteId3 = id3;
    const RemoteInfo info = app_.database.remoteInfo(remoteId, true, true);
    app_.identifiedKeyCount = info.found ? info.keyCount : 0;
    if (info.found) {
        for (std::size_t i = 0; i < kDeviceKeyCount; ++i)
            app_.keyNames[i].assign(info.keyLabels[i]);
        keys_.remoteName.assign(info.name);
        // Rows first, then codes checked against the database, then step 1, which hides the panel
        // and enables the form that the search below fills.
        showDeviceKeys();
        refreshKeyLabels();
        enterStep(1);
        view_.searchNow();
        view_.focusBrandBox();
    } else {
        // Entering the identify step again starts a new identification run, so reading continues
        // until a known remote turns up.
        enterStep(kIdentifyStep);
    }
    const RemoteIdentity identity{id0, id1, remoteId, id3};
    if (info.found) {
        unrecognised_.reset();
    } else if (unrecognised_ == std::pair(identity, received)) {
        return;
    } else {
        unrecognised_.emplace(identity, received);
    }
    ++counters_.identifyCount;
    // Logs received rather than app_.deviceCodes, in which refreshKeyLabels() may already have
    // emptied codes the database does not know.
    app_.log.identify(info.found ? kRemoteFound : kRemoteNotFound, identity, received);
}

void DeviceKeySteps::onRemoteAbsent() {
    // The same unknown remote put back after this is counted and logged anew.
    unrecognised_.reset();
}

void DeviceKeySteps::onRunFinished(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                                   std::uint32_t id3) {
    view_.withdrawQuestion();
    if (e == kSuccess) {
        ++counters_.successfulRunCount;
        // Wraps rather than overflows: the update server may set Prog to any value.
        app_.settings.prog = static_cast<std::int32_t>(static_cast<std::uint32_t>(app_.settings.prog) + 1u);
    } else {
        ++counters_.failedRunCount;
        const std::u16string text(app_.texts.errorText(e));
        view_.showRunError(text);
    }
    logProgramming(e, id0, id1, remoteId, id3);
}

void DeviceKeySteps::logProgramming(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                                    std::uint32_t id3) {
    // The codes the image was built from: a key changed after the build was not written.
    DeviceCodes codes = app_.deviceCodes;
    // Without a built image, as when a run ends early, the current codes of AppContext are logged
    // instead.
    if (const std::optional<RunDeviceCodes>& built = view_.runState().imageCodes) {
        for (std::size_t i = 0; i < kDeviceKeyCount; ++i)
            codes[i] = static_cast<std::int32_t>((*built)[i]);
    }
    app_.log.programming(e, {id0, id1, remoteId, id3}, codes);
}

}  // namespace quorvel
