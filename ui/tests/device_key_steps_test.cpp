#include "ui/device_key_steps.h"

#include "core/utf.h"
#include "programmer/run/run_errors.h"
#include "ui/tests/main_window_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using namespace main_window;

// The window around the steps as a log of what they ask of it, in order.
class RecordingStepView : public StepView {
  public:
    void startRun(RunMode mode, bool forceFull) override {
        calls.push_back(std::string(mode == RunMode::programming ? "program" : "identify") +
                        (forceFull ? " full" : ""));
    }
    void hidePanel() override {
        calls.push_back("hide");
        writing = false;
    }
    void enableSearchForm(bool enabled) override { calls.push_back(enabled ? "form on" : "form off"); }
    void showHowToFrame(std::int32_t bitmap) override { frames.push_back(bitmap); }
    void showKeys(const DeviceKeysView& shown) override { keys = shown; }
    void searchNow() override { calls.push_back("search"); }
    void focusBrandBox() override { calls.push_back("focus"); }
    void showRunError(std::u16string_view text) override { calls.push_back("error " + toUtf8(text)); }
    void openAddress(const std::string& address) override { calls.push_back("open " + address); }
    bool ctrlHeld() const override { return ctrl; }
    bool runWriting() const override { return writing; }
    const RunState& runState() const override { return run; }
    bool ask(std::u16string_view question) override {
        calls.push_back("ask " + toUtf8(question));
        asking = true;
        if (onAsk)
            onAsk();
        asking = false;
        return answer;
    }
    void withdrawQuestion() override {
        if (asking)
            calls.push_back("withdraw");
    }

    std::vector<std::string> calls;
    std::vector<std::int32_t> frames;
    DeviceKeysView keys;
    bool ctrl = false;
    bool writing = false;
    bool answer = false;
    // What happens while the question waits.
    std::function<void()> onAsk;
    bool asking = false;
    RunState run;
};

// The steps over the sample catalogue with the "g1" remote (four device keys) identified: step 1.
class DeviceKeyStepsTest : public MainWindowTest {
  public:
    void SetUp() override {
        // The old steps hold on to the app, the timers and the view, so they go before any of
        // these is replaced. Tests that loop call SetUp again, and then there is an earlier set to
        // take down.
        steps.reset();
        // A new view also drops the answer, the Ctrl state and the run left by an earlier round.
        view = RecordingStepView();
        models.clear();
        makeApp("g1");
        remote = findSampleRemote("g1");
        steps = std::make_unique<DeviceKeySteps>(*app, timers, view);
        // Eight models, one for each key of the largest remote: the test with eight keys reads up
        // to models[7].
        for (const SearchRow& row : app->database.search(0, u"", u"", 8))
            models.push_back(static_cast<std::int32_t>(row.modelId));
        steps->open();
        identifyWith({});
        // Drops the calls made by opening and identifying. The frames stay, which is why the
        // animation test starts with one frame already recorded.
        view.calls.clear();
    }

    // A remoteId of 0 means the sample remote chosen in SetUp; another value plays a different or
    // unknown remote.
    void identifyWith(const RunDeviceCodes& codes, std::uint32_t remoteId = 0) {
        steps->onRemoteIdentified(7, 5, remoteId ? remoteId : remote->remoteId, 0xFFFFFFFF, codes);
    }
    // 0xFFFFFFFF in a place means that the key holds no model; in the app's signed deviceCodes the
    // same state reads as -1.
    static RunDeviceCodes emptyCodes() {
        RunDeviceCodes codes;
        codes.fill(0xFFFFFFFF);
        return codes;
    }

    const SampleRemoteModel* remote = nullptr;
    RecordingStepView view;
    std::unique_ptr<DeviceKeySteps> steps;
    std::vector<std::int32_t> models;
};

// The "ask " in front is what RecordingStepView::ask puts before the question.
const std::string kStopQuestion = "ask A remote is being programmed. Stop now?";

// One transition: what is done in the step before, and what follows.
struct Transition {
    const char* name;
    int before;
    std::function<void(DeviceKeyStepsTest&)> act;
    int after;
    std::vector<std::string> calls;
};

TEST_F(DeviceKeyStepsTest, StepsFollowTheCommandsAndTheTimers) {
    // Picks a model by its index and lets the whole delay pass, so the assignment has happened
    // when the checks run. The index is looked up when the row is played, since SetUp fills
    // `models` anew for each row.
    const auto pick = [](int model) {
        return [model](DeviceKeyStepsTest& t) {
            t.steps->modelPicked(static_cast<std::uint32_t>(t.models[model]));
            t.timers.advance(kAssignDelay);
        };
    };
    // Each row gives the step before, the action, the step after and the exact calls in order. The
    // sample remote has four keys, so a pick in step 2 leads to step 3, but a pick in step 4 has
    // no next key and goes on to 9, which starts programming.
    const std::vector<Transition> transitions{
        {"a device key",
         1,
         [](DeviceKeyStepsTest& t) { t.steps->stepCommand(3); },
         3,
         {"form on", "hide", "focus"}},
        {"Identify",
         2,
         [](DeviceKeyStepsTest& t) { t.steps->stepCommand(kIdentifyStep); },
         0,
         {"form off", "identify"}},
        {"Program",
         2,
         [](DeviceKeyStepsTest& t) { t.steps->stepCommand(kProgramStep); },
         9,
         {"form off", "program"}},
        {"Program with Ctrl held",
         2,
         [](DeviceKeyStepsTest& t) {
             t.view.ctrl = true;
             t.steps->stepCommand(kProgramStep);
         },
         9,
         {"form off", "program full"}},
        {"a model picked: the next key 50 ms later", 2, pick(0), 3, {"form on", "hide", "focus"}},
        {"a model picked for the last key programs", 4, pick(0), 9, {"form off", "program"}},
        {"a model picked while identifying: nothing", 0, pick(0), 0, {}},
        {"a model picked while programming: nothing", 9, pick(0), 9, {}},
        {"a pick not yet due",
         2,
         [](DeviceKeyStepsTest& t) {
             // One millisecond short of the delay, the pick must not have been assigned and the
             // step must not have moved.
             t.steps->modelPicked(static_cast<std::uint32_t>(t.models[0]));
             t.timers.advance(kAssignDelay - 1ms);
         },
         2,
         {}},
        {"a pick of a model the database does not know",
         2,
         [](DeviceKeyStepsTest& t) {
             // The full delay passes here, so staying in step 2 comes from the unknown model and
             // not from a pick still waiting.
             t.steps->modelPicked(0x7FFFFFF0);
             t.timers.advance(kAssignDelay);
         },
         2,
         {}},
        {"a known remote identified",
         0,
         [](DeviceKeyStepsTest& t) { t.identifyWith(emptyCodes()); },
         1,
         {"form on", "hide", "focus", "search", "focus"}},
        {"an unknown remote identified: identification again",
         0,
         [](DeviceKeyStepsTest& t) { t.identifyWith(emptyCodes(), 0x12345678); },
         0,
         {"form off", "identify"}},
        {"a run that writes, No",
         9,
         [](DeviceKeyStepsTest& t) {
             // The view's answer is false by default, so the question is asked, step 9 stays and
             // nothing else is called.
             t.view.writing = true;
             t.steps->stepCommand(kIdentifyStep);
         },
         9,
         {kStopQuestion}},
        {"a run that writes, Ok",
         9,
         [](DeviceKeyStepsTest& t) {
             // With a yes, the first "hide" in the expected calls ends the run; the "form on",
             // "hide" and "focus" after it belong to entering step 2.
             t.view.writing = true;
             t.view.answer = true;
             t.steps->stepCommand(2);
         },
         2,
         {kStopQuestion, "hide", "form on", "hide", "focus"}},
        {"a run that has not begun writing goes at once",
         9,
         [](DeviceKeyStepsTest& t) { t.steps->stepCommand(kIdentifyStep); },
         0,
         {"form off", "identify"}},
        {"a successful run",
         9,
         [](DeviceKeyStepsTest& t) { t.steps->onRunFinished(kSuccess, 7, 5, t.remote->remoteId, 0); },
         9,
         {}},
        {"a failed run",
         9,
         [](DeviceKeyStepsTest& t) { t.steps->onRunFinished(0x10300, 7, 5, t.remote->remoteId, 0); },
         9,
         {"error Ir error (10300)"}},
    };
    for (const Transition& t : transitions) {
        SCOPED_TRACE(t.name);
        // Every row starts from a fresh app, view and steps, so a model assigned in one row cannot
        // change the next.
        SetUp();
        // Entering the starting step makes calls of its own; they are cleared below so that only
        // the action's calls are compared.
        steps->enterStep(t.before);
        view.calls.clear();
        t.act(*this);
        EXPECT_EQ(steps->currentStep(), t.after);
        EXPECT_EQ(view.calls, t.calls);
        // The key being chosen shows its highlighted picture, the others their own.
        for (int k = 1; k <= kKeyRows; ++k)
            EXPECT_EQ(view.keys.rows[k - 1].pictures, deviceKeyPictures(k, k == t.after)) << k;
        EXPECT_EQ(view.keys.identifyPictures, t.after == 0 ? kIdentifyRunningPictures : kIdentifyPictures);
        // The animation timer must run in the choosing steps 1 to 8 and be stopped in 0 and 9.
        EXPECT_EQ(timers.active(kAnimationTimerId), t.after >= 1 && t.after <= 8);
    }
}

TEST_F(DeviceKeyStepsTest, AnIdentifiedRemoteGivesItsKeysAndTheModelsItHolds) {
    RunDeviceCodes codes = emptyCodes();
    // Three kinds of code in one identification: a known model on key 1, an unknown one on key 2,
    // and a known one on key 7, which a remote with four keys does not have. Only the first may
    // survive.
    codes[0] = static_cast<std::uint32_t>(models[2]);
    codes[1] = 0x7FFFFFF0;  // not in the database
    codes[6] = static_cast<std::uint32_t>(models[3]);
    identifyWith(codes);
    EXPECT_EQ(app->identifiedKeyCount, remote->keyCount);
    EXPECT_EQ(app->deviceCodes[0], models[2]);
    // Unknown models and keys beyond the remote's become empty.
    EXPECT_EQ(app->deviceCodes[1], -1);
    EXPECT_EQ(app->deviceCodes[6], -1);
    EXPECT_EQ(toUtf8(view.keys.remoteName), remote->name);
    for (int i = 0; i < kKeyRows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view.keys.rows[i].shown, i < static_cast<int>(remote->keyCount));
        EXPECT_EQ(view.keys.rows[i].keyMapShown, i < static_cast<int>(remote->keyCount));
        // Only key 1 kept its model, so only row 0 may show a brand.
        EXPECT_EQ(view.keys.rows[i].brand.empty(), i != 0);
    }
    EXPECT_TRUE(view.keys.programEnabled);
    // The IdentifyRecord keeps the codes as the remote gave them.
    const auto identified = logRecords(LogRecordKind::identify);
    // SetUp has already identified once, so this test's record is the second.
    ASSERT_EQ(identified.size(), 2u);
    EXPECT_EQ(identified[1].codes, std::vector<std::uint32_t>(codes.begin(), codes.end()));

    // clearKey counts keys from 1 while deviceCodes counts from 0. Key 1 held the only model, so
    // clearing it also has to switch programming off.
    steps->clearKey(1);
    EXPECT_EQ(app->deviceCodes[0], -1);
    EXPECT_FALSE(view.keys.programEnabled);
    EXPECT_TRUE(view.keys.rows[0].brand.empty());
}

TEST_F(DeviceKeyStepsTest, ARunStoppedWhileItWritesIsLoggedAsFailed) {
    // Both halves of the run: stopped before the image is built, when the run has no codes of its
    // own yet, and after it.
    for (const bool built : {false, true}) {
        SCOPED_TRACE(built);
        SetUp();
        app->deviceCodes[0] = models[0];
        steps->enterStep(kProgramStep);
        view.writing = true;
        view.run.id0 = 7;
        view.run.id1 = 5;
        view.run.remoteId = remote->remoteId;
        view.run.id3 = 0;
        RunDeviceCodes image = emptyCodes();
        // A different model from the one on the key, so the record shows which of the two sources
        // it was taken from.
        image[0] = static_cast<std::uint32_t>(models[1]);
        if (built)
            view.run.imageCodes = image;

        view.answer = false;
        // A No leaves everything as it was: no record and no failure counted.
        EXPECT_FALSE(steps->mayStopRun());
        EXPECT_TRUE(logRecords(LogRecordKind::programming).empty());
        EXPECT_EQ(steps->counters().failedRunCount, 0u);

        view.answer = true;
        EXPECT_TRUE(steps->mayStopRun());
        EXPECT_FALSE(view.writing);
        EXPECT_EQ(steps->counters().failedRunCount, 1u);
        const auto programmed = logRecords(LogRecordKind::programming);
        ASSERT_EQ(programmed.size(), 1u);
        // The record's words are the result code followed by the run's ids in the order the view's
        // run state gave them.
        EXPECT_EQ(programmed[0].words,
                  (std::vector<std::uint32_t>{kRunStoppedByUser, 7, 5, remote->remoteId, 0}));
        // The codes the image was built from, or the keys' own before the build.
        EXPECT_EQ(programmed[0].codes[0], static_cast<std::uint32_t>(built ? models[1] : models[0]));
        EXPECT_EQ(kRunStoppedByUser, 0x130803u);
    }
}

TEST_F(DeviceKeyStepsTest, ARunThatEndsWhileTheQuestionWaitsClosesItAndTheCommandIsNotCarriedOut) {
    app->deviceCodes[0] = models[0];
    steps->enterStep(kProgramStep);
    view.writing = true;
    view.onAsk = [&] {
        view.writing = false;
        steps->onRunFinished(kSuccess, 7, 5, remote->remoteId, 0);
    };
    view.calls.clear();
    // Yes too: the run it would stop is gone.
    view.answer = true;
    steps->stepCommand(kIdentifyStep);
    EXPECT_EQ(view.calls, (std::vector<std::string>{kStopQuestion, "withdraw"}));
    EXPECT_EQ(steps->currentStep(), kProgramStep);
    EXPECT_EQ(steps->counters().successfulRunCount, 1u);
    EXPECT_EQ(steps->counters().failedRunCount, 0u);
    const auto programmed = logRecords(LogRecordKind::programming);
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0].words[0], kSuccess);
}

TEST_F(DeviceKeyStepsTest, ARunRecordListsTheCodesItsImageWasBuiltFrom) {
    app->deviceCodes[0] = models[0];
    app->deviceCodes[1] = models[1];
    steps->enterStep(kProgramStep);
    // Key 2 cleared after the build: it was written, and the record says so.
    RunDeviceCodes image = emptyCodes();
    image[0] = static_cast<std::uint32_t>(models[0]);
    image[1] = static_cast<std::uint32_t>(models[1]);
    view.run.imageCodes = image;
    // Clears the key in the app while the image keeps its code; the checks at the end expect the
    // record to hold the image and the app to hold -1.
    steps->clearKey(2);
    // Read before the run ends, because a successful run raises the stored number by one.
    const std::int32_t prog = app->settings.prog;
    steps->onRunFinished(kSuccess, 7, 5, remote->remoteId, 0);
    EXPECT_EQ(app->settings.prog, prog + 1);
    EXPECT_EQ(steps->counters().successfulRunCount, 1u);
    const auto programmed = logRecords(LogRecordKind::programming);
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0].codes, std::vector<std::uint32_t>(image.begin(), image.end()));
    EXPECT_EQ(app->deviceCodes[1], -1);
}

TEST_F(DeviceKeyStepsTest, KeysBeyondTheSixthAreChosenWithoutARow) {
    for (const auto& [remoteId, keys] : {std::pair{kSevenKeyRemote, 7}, std::pair{kEightKeyRemote, 8}}) {
        SCOPED_TRACE(keys);
        SetUp();
        steps->enterStep(kIdentifyStep);
        identifyWith(emptyCodes(), remoteId);
        EXPECT_EQ(app->identifiedKeyCount, static_cast<std::uint32_t>(keys));
        for (const DeviceKeyRow& row : view.keys.rows)
            EXPECT_TRUE(row.shown);
        // Each pick moves on to the next key once the delay has passed, and the pick for the last
        // key starts programming. With seven keys the loop runs through steps 1 to 7 and then
        // lands in 9.
        for (int k = 1; k <= keys; ++k) {
            EXPECT_EQ(steps->currentStep(), k);
            steps->modelPicked(static_cast<std::uint32_t>(models[k - 1]));
            timers.advance(kAssignDelay);
            EXPECT_EQ(app->deviceCodes[k - 1], models[k - 1]) << k;
        }
        EXPECT_EQ(steps->currentStep(), kProgramStep);
        EXPECT_EQ(view.calls.back(), "program");
        // Keys 7 and 8 have no row to show them, and the next refresh of the labels empties them.
        steps->clearKey(1);
        // Only key 1 was cleared, yet keys 7 and 8 are empty too, while key 2, which has a row,
        // keeps its model.
        EXPECT_EQ(app->deviceCodes[6], -1);
        EXPECT_EQ(app->deviceCodes[7], -1);
        EXPECT_EQ(app->deviceCodes[1], models[1]);
    }
}

TEST_F(DeviceKeyStepsTest, TheHowToAnimationRunsInTheChoosingSteps) {
    EXPECT_EQ(view.frames, (std::vector<std::int32_t>{190}));
    // Three seconds add three frames to the one from SetUp: 190 again, then 186 and 187.
    timers.advance(3s);
    EXPECT_EQ(view.frames, (std::vector<std::int32_t>{190, 190, 186, 187}));
    steps->enterStep(kProgramStep);
    // In the programming step the same three seconds must add no frame, so the count stays at
    // four.
    timers.advance(3s);
    EXPECT_EQ(view.frames.size(), 4u);
}

TEST_F(DeviceKeyStepsTest, KeyMapsOpenOnlyForModelsWithADocument) {
    std::int32_t documented = -1;
    std::int32_t plain = -1;
    // Each row overwrites one of the two variables, so the last model of each kind remains. Both
    // must be found, or the checks below would have nothing to compare.
    for (const SearchRow& row : app->database.search(0, u"", u"", 200)) {
        (row.hasKeyAssignment ? documented : plain) = static_cast<std::int32_t>(row.modelId);
    }
    ASSERT_GE(documented, 0);
    ASSERT_GE(plain, 0);
    app->deviceCodes[0] = documented;
    app->deviceCodes[1] = plain;
    // The codes were written straight into the app, so the view learns of them only through this
    // refresh.
    steps->refreshKeyLabels();
    EXPECT_TRUE(view.keys.rows[0].keyMapEnabled);
    EXPECT_FALSE(view.keys.rows[1].keyMapEnabled);
    // Key 2 holds the model without a document, so no address may be opened.
    steps->openKeyMap(2);
    EXPECT_TRUE(view.calls.empty());
    steps->openKeyMap(1);
    ASSERT_EQ(view.calls.size(), 1u);
    // The address carries the number of the model's document, looked up in the database, and not
    // the model id.
    EXPECT_EQ(view.calls[0], "open http://www.quorvel.example/dl/Key_assignment/" +
                                 std::to_string(app->database.keyAssignmentDocument(documented)) + ".pdf");
}

}  // namespace
}  // namespace quorvel::testing
