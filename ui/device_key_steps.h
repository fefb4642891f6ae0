#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "programmer/run/run_host.h"
#include "programmer/run/run_state.h"
#include "ui/main_window_resources.h"
#include "ui/window_timers.h"
#include "update/event_log.h"

namespace quorvel {

class AppContext;

// What one device-key row on the left of the main window shows.
struct DeviceKeyRow {
    // The device key button, its brand and model labels and its clear mark.
    bool shown = false;
    std::u16string label;
    std::u16string brand;
    std::u16string model;
    bool keyMapShown = false;
    bool keyMapEnabled = false;
    main_window::ButtonPictures pictures;
};

// The left side of the main window: the remote's name, the Identify button, the device-key rows and the
// Program button.
struct DeviceKeysView {
    std::u16string remoteName;
    main_window::ButtonPictures identifyPictures = main_window::kIdentifyPictures;
    std::array<DeviceKeyRow, main_window::kKeyRows> rows;
    bool programEnabled = false;
};

// What the steps ask of the window around them.
class StepView {
  public:
    virtual ~StepView() = default;

    // Starts the panel over the search form with a run, replacing one under way.
    virtual void startRun(RunMode mode, bool forceFull) = 0;
    // Hides the panel; a run under way is abandoned without a report.
    virtual void hidePanel() = 0;
    // The sixteen type boxes, the brand box, the model field, Search, Reset and the results table together.
    virtual void enableSearchForm(bool enabled) = 0;
    virtual void showHowToFrame(std::int32_t bitmap) = 0;
    virtual void showKeys(const DeviceKeysView& keys) = 0;
    // Runs a search with the form's values at once.
    virtual void searchNow() = 0;
    virtual void focusBrandBox() = 0;
    // A message box with the text, the program's name as caption and an OK button.
    virtual void showRunError(std::u16string_view text) = 0;
    virtual void openAddress(const std::string& address) = 0;
    // Whether the Ctrl key is held down at this moment.
    virtual bool ctrlHeld() const = 0;
    // Whether the panel's programming run has begun writing the remote and not yet ended.
    virtual bool runWriting() const = 0;
    // The state of the panel's current or last run.
    virtual const RunState& runState() const = 0;
    // A message box with the question, the program's name as caption and two buttons; whether the user
    // chose to go ahead rather than the default answer, which keeps things as they are.
    virtual bool ask(std::u16string_view question) = 0;
    // Closes the question still open, as if answered with the default.
    virtual void withdrawQuestion() = 0;
};

// Counted for the ExitRecord.
struct StepCounters {
    std::uint32_t identifyCount = 0;
    std::uint32_t failedRunCount = 0;
    std::uint32_t successfulRunCount = 0;
};

// The main window's steps: step 0 identifies the remote in the panel, steps 1 to 8 choose the model of
// device key 1 to 8 with the search form, step 9 programs the remote. Keeps the device-key rows in step with
// the identified remote and the models in AppContext, and takes the panel's reports. Runs timers 1001
// (assign the model picked in the results table) and 1002 (the how-to animation).
class DeviceKeySteps : public RunOwner {
  public:
    DeviceKeySteps(AppContext& app, WindowTimers& timers, StepView& view);
    ~DeviceKeySteps() override;
    DeviceKeySteps(const DeviceKeySteps&) = delete;
    DeviceKeySteps& operator=(const DeviceKeySteps&) = delete;

    // The window has opened: shows the identified remote's keys, the first how-to frame and enters step 0.
    void open();

    void enterStep(int n);
    // The Identify, device key and Program buttons: enterStep(n) once the run under way may be replaced.
    void stepCommand(int n);
    // Whether a command that replaces or ends the panel's run may go on. While a programming run writes
    // the remote the user is asked first; a run stopped so is counted and logged as a failed programming
    // run (kRunStoppedByUser). A run that ends while the question waits closes it, and the command is
    // not carried out. Any other run may go at once.
    bool mayStopRun();
    void showDeviceKeys();
    void refreshKeyLabels();
    void updateKeyMapButton(int i);
    // Opens the key-assignment document of a model; nothing for a model without one.
    void openKeyAssignment(std::uint32_t modelId);

    // Commands of the device-key rows, k = 1 to 6.
    void clearKey(int k);
    void openKeyMap(int k);
    // A model was double-clicked in the results table: assigned to the key being chosen 50 ms later.
    void modelPicked(std::uint32_t modelId);

    void onRemoteIdentified(std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId, std::uint32_t id3,
                            const RunDeviceCodes& codes) override;
    void onRunFinished(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                       std::uint32_t id3) override;
    void onRemoteAbsent() override;

    int currentStep() const { return currentStep_; }
    int animationIndex() const { return animationIndex_; }
    std::int32_t pendingModel() const { return pendingModel_; }
    const StepCounters& counters() const { return counters_; }
    const DeviceKeysView& keys() const { return keys_; }

  private:
    void assignPendingModel();
    void nextHowToFrame();
    void showNames(int i, std::int32_t modelId);
    void logProgramming(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                        std::uint32_t id3);
    void publish() { view_.showKeys(keys_); }

    AppContext& app_;
    WindowTimers& timers_;
    StepView& view_;
    int currentStep_ = main_window::kIdentifyStep;
    int animationIndex_ = 0;
    std::int32_t pendingModel_ = -1;
    StepCounters counters_;
    DeviceKeysView keys_;
    // What the unrecognised remote lying in front of the programmer reported when it was logged: read
    // again and again while it lies there, it is logged once, until it is taken away or another is read.
    std::optional<std::pair<RemoteIdentity, DeviceCodes>> unrecognised_;
};

}  // namespace quorvel
