#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <tuple>

#include "core/utf.h"
#include "programmer/run/panel_resources.h"
#include "programmer/run/run_state.h"
#include "simulator/sample_remotes.h"
#include "ui/controls/color_edit.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/message_box.h"
#include "ui/picture_box.h"
#include "ui/programming_panel.h"
#include "ui/qt_text.h"
#include "ui/results_table.h"
#include "ui/results_table_model.h"
#include "ui/tests/main_window_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using namespace main_window;

// The window in the moments a user meets it: the identification it starts by itself, and what follows.
class MainWindowScenario : public MainWindowTest {};

TEST_F(MainWindowScenario, IdentifiesTheRemoteOnOpeningAndOffersItsKeys) {
    // Each profile gets its own window and its own log, which is why one start record and one
    // identify record are expected per pass and not a growing number.
    for (const std::string profile : {"g1", "g2", "g1-six"}) {
        SCOPED_TRACE(profile);
        const SampleRemoteModel& model = *findSampleRemote(profile);
        open(profile);

        // Step 0 at once: the panel runs an identification over the disabled form; no key row yet.
        EXPECT_EQ(window->steps().currentStep(), kIdentifyStep);
        EXPECT_TRUE(window->panel().isVisible());
        EXPECT_EQ(window->panel().geometry(), MainWindow::kPanelRect);
        EXPECT_TRUE(window->panel().engine().running());
        EXPECT_FALSE(control<QComboBox>("brandBox").isEnabled());
        EXPECT_FALSE(control<SkinButton>("programButton").isEnabled());
        // The button shows picture 229 while the identification is the current step and goes back
        // to 225 once it is over, as checked below.
        EXPECT_EQ(control<SkinButton>("identifyButton").pictureId(SkinButton::Face::Up), 229);
        for (int k = 1; k <= kKeyRows; ++k)
            EXPECT_FALSE(control<SkinButton>("deviceKey" + QString::number(k)).isVisible()) << k;
        const auto starts = logRecords(LogRecordKind::start);
        // An ASSERT, because the next check reads the first record and would index an empty vector
        // if the start had not been logged.
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].words,
                  (std::vector<std::uint32_t>{0, kLogProgramVersion, app->database.databaseDate()}));
        if (profile == "g1")
            saveScreenshot("main_window_step0");

        identify();
        EXPECT_EQ(control<SkinLabel>("remoteName").text(),
                  QString::fromUtf8(model.name.data(), model.name.size()));
        const CatalogueRemote& remoteModel = remote(model.remoteId);
        for (int k = 1; k <= kKeyRows; ++k) {
            SCOPED_TRACE(k);
            const auto& key = control<SkinButton>("deviceKey" + QString::number(k));
            // Key rows are counted from 1 while the model's keys are indexed from 0. With a
            // keyCount of 4, rows 1 to 4 show and take the captions keys[0] to keys[3], and the
            // rows up to kKeyRows stay hidden.
            const bool shown = k <= static_cast<int>(model.keyCount);
            EXPECT_EQ(key.isVisible(), shown);
            EXPECT_EQ(control<SkinLabel>("clearMark" + QString::number(k)).isVisible(), shown);
            EXPECT_EQ(control<SkinButton>("keyMapButton" + QString::number(k)).isVisible(), shown);
            if (shown) {
                EXPECT_EQ(key.caption(), toQString(remoteModel.keys[k - 1]));
            }
            // The key being chosen has picture 279 + k and the others 259 + k. Step 1 chooses key
            // 1, so it shows 280 while key 2 shows 261 and key 3 shows 262. Hidden rows are held
            // to the same numbering.
            EXPECT_EQ(key.pictureId(SkinButton::Face::Up), k == 1 ? 280 : 259 + k);
        }
        EXPECT_EQ(control<SkinButton>("identifyButton").pictureId(SkinButton::Face::Up), 225);
        EXPECT_FALSE(window->panel().isVisible());
        EXPECT_TRUE(control<QComboBox>("brandBox").isEnabled());
        EXPECT_TRUE(control<ResultsTable>("resultsTable").isEnabled());
        // Asks the window for its focus widget and not the box for hasFocus(), so the check also
        // holds when the window is not the active one on the desktop.
        EXPECT_EQ(window->focusWidget(), &control<QComboBox>("brandBox"));
        // Searched at once, unfiltered: the first MaxResult models.
        EXPECT_EQ(window->results().rowCount(), 1000);
        EXPECT_EQ(app->identifiedKeyCount, model.keyCount);

        const auto identified = logRecords(LogRecordKind::identify);
        ASSERT_EQ(identified.size(), 1u);
        // Word 0 is the result, 0 for success, and word 3 the remote's id. The record carries
        // eight codes whatever the number of keys, and an empty key, -1 in the device codes, is
        // logged as 0xFFFFFFFF.
        EXPECT_EQ(identified[0].words[0], 0u);
        EXPECT_EQ(identified[0].words[3], model.remoteId);
        EXPECT_EQ(identified[0].codes, std::vector<std::uint32_t>(8, 0xFFFFFFFF));
        if (profile == "g1")
            saveScreenshot("main_window_step1");

        // The how-to animation starts one second after the step, with its first frame.
        timers.advance(1000ms);
        EXPECT_EQ(control<PictureBox>("howTo").picture(), 190);
        timers.advance(1000ms);
        EXPECT_EQ(control<PictureBox>("howTo").picture(), 186);
    }
}

// What a user changes in the search form, and what every row of the search it leads to must show.
struct FormEdit {
    const char* name;
    // Gets the whole test, so an edit can move the clock between its keystrokes as well as use the
    // controls.
    std::function<void(MainWindowTest&)> edit;
    // Must hold for each row left in the table; one row that the filter should have dropped fails
    // the test.
    std::function<bool(const SearchRow&)> row;
};

TEST_F(MainWindowScenario, AnEditSearchesOnceHalfASecondAfterItsLastChange) {
    const std::vector<FormEdit> edits{
        {"five characters typed quickly",
         [](MainWindowTest& t) {
             const std::string typed = "BA-14";
             // Four gaps of 100 ms make the typing last 400 ms. No time passes before the first
             // key or after the last, so the delay measured afterwards starts exactly at the last
             // change.
             for (std::size_t i = 0; i < typed.size(); ++i) {
                 if (i > 0)
                     t.timers.advance(100ms);
                 QTest::keyClick(&t.control<ColorEdit>("modelField"), typed[i]);
             }
         },
         [](const SearchRow& r) {
             // Looser than the typed text: the model must begin with BA and hold 14 somewhere, so
             // "BA 1144" would pass although it has no "BA-14" in it.
             return toUtf8(r.model).starts_with("BA") && toUtf8(r.model).find("14") != std::string::npos;
         }},
        {"a type box ticked",
         [](MainWindowTest& t) { QTest::mouseClick(&t.control<QCheckBox>("typeBox0"), Qt::LeftButton); },
         [](const SearchRow& r) { return r.typeName == u"TV" || r.typeName.empty(); }},
        {"a brand chosen from the list",
         [](MainWindowTest& t) { QTest::keyClick(&t.control<QComboBox>("brandBox"), Qt::Key_Down); },
         [](const SearchRow& r) { return toUtf8(r.brand).starts_with("BELADA"); }},
    };
    for (const FormEdit& e : edits) {
        SCOPED_TRACE(e.name);
        open("g1");
        identify();
        // A tick of the poll falls among the edits: it must not search what is typed so far.
        timers.advance(timers.due(kSearchPollTimerId) - timers.now() - 150ms);
        // Each search resets the model once, so the number of resets is the number of searches.
        // The spy starts after identify() to leave out the unfiltered search made on entering step
        // 1.
        QSignalSpy searches(&window->results(), &QAbstractItemModel::modelReset);
        // The poll is now due in 150 ms. While typing, that is after the second key at 100 ms and
        // before the third at 200 ms, when the field holds just "BA". The other two edits take no
        // time, so for them the tick falls into the wait that follows.
        e.edit(*this);
        EXPECT_EQ(searches.count(), 0);
        // The two advances pin the delay to the millisecond: still no search 1 ms before its end,
        // and exactly one at its end.
        timers.advance(AppContext::kSearchDelay - 1ms);
        EXPECT_EQ(searches.count(), 0);
        timers.advance(1ms);
        ASSERT_EQ(searches.count(), 1);
        const ResultsTableModel& results = window->results();
        ASSERT_GT(results.rowCount(), 0);
        // An unfiltered search is cut at 1000 rows, so a smaller count shows that the edit really
        // narrowed the search.
        EXPECT_LT(results.rowCount(), 1000);
        for (int row = 0; row < results.rowCount(); ++row)
            ASSERT_TRUE(e.row(*results.rowAt(row))) << row << " " << toUtf8(results.rowAt(row)->model);
        // The poll searches only when the model text changes.
        timers.advance(5s);
        EXPECT_EQ(searches.count(), 1);
    }
}

TEST_F(MainWindowScenario, ResetAndAPauseLeaveAnUnfilteredTable) {
    open("g1");
    identify();
    // Kept from before the filters are set. The row count alone would not show that the same list
    // came back, as any search with enough hits is cut at 1000.
    const auto firstUnfiltered = window->results().modelAt(0);
    QTest::mouseClick(&control<QCheckBox>("typeBox1"), Qt::LeftButton);
    QTest::keyClick(&control<QComboBox>("brandBox"), Qt::Key_Down);
    QTest::keyClicks(&control<ColorEdit>("modelField"), "BA");
    timers.advance(AppContext::kSearchDelay);
    ASSERT_LT(window->results().rowCount(), 1000);

    // Created after the filtered search has run, so that it counts what the reset causes and
    // nothing earlier.
    QSignalSpy searches(&window->results(), &QAbstractItemModel::modelReset);
    QTest::mouseClick(&control<QPushButton>("resetButton"), Qt::LeftButton);
    EXPECT_FALSE(control<QCheckBox>("typeBox1").isChecked());
    EXPECT_TRUE(control<QComboBox>("brandBox").currentText().isEmpty());
    EXPECT_TRUE(control<ColorEdit>("modelField").text().isEmpty());
    // The reset empties the form at once but leaves the search to the usual delay. Clearing the
    // box, the brand and the model text therefore ends in one search together, not in one for each
    // field.
    EXPECT_EQ(searches.count(), 0);
    timers.advance(AppContext::kSearchDelay);
    EXPECT_EQ(searches.count(), 1);
    EXPECT_EQ(window->results().rowCount(), 1000);
    EXPECT_EQ(window->results().modelAt(0), firstUnfiltered);
}

TEST_F(MainWindowScenario, FiveQuickKeysGiveOneSearchOnTheEventLoop) {
    // The arguments mean no faults, the profile's own remote id and real timers. Virtual time does
    // not drive this window, so the test waits on the event loop where others call identify() and
    // timers.advance().
    open("g1", {}, 0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->steps().currentStep() == 1; }, 20000));
    QSignalSpy searches(&window->results(), &QAbstractItemModel::modelReset);
    QTest::keyClicks(&control<ColorEdit>("modelField"), "BA-14");
    // Shorter than the search delay, so a search by now would mean that a keystroke had started
    // one directly. The wait that follows allows up to 5 seconds, so a slow machine does not fail
    // the test.
    QTest::qWait(250);
    EXPECT_EQ(searches.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches.count() > 0; }, 5000));
    // A tick of the poll passes without a second search.
    QTest::qWait(1100);
    EXPECT_EQ(searches.count(), 1);
    // The text last searched for equals the text in the field, which is why the poll that passed
    // in the meantime found no change and started nothing.
    EXPECT_EQ(window->searchForm().lastModelText(), u"BA-14");
}

TEST_F(MainWindowScenario, DoubleClicksAssignTheKeysInTurnAndTheLastOneProgramsTheRemote) {
    open("g2");
    identify();
    const std::vector<int> rows = supportedRows(RemoteFamily::g2);
    // The loop takes three different rows because this remote has three keys, and rows.at would
    // not protect the plain indexing below.
    ASSERT_GE(rows.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::uint32_t model = *window->results().modelAt(rows[k - 1]);
        doubleClickRow(rows[k - 1], ResultsTableModel::kModel);
        // A double-click only marks the model as pending. The step stays at k and the device code
        // is written when kAssignDelay has passed, after which the pending model is back to -1,
        // meaning none.
        EXPECT_EQ(window->steps().pendingModel(), static_cast<std::int32_t>(model));
        EXPECT_EQ(window->steps().currentStep(), k);
        timers.advance(kAssignDelay);
        EXPECT_EQ(window->steps().pendingModel(), -1);
        EXPECT_EQ(app->deviceCodes[k - 1], static_cast<std::int32_t>(model));
        const ModelNames names = app->database.modelNames(model);
        EXPECT_EQ(control<SkinLabel>("brandLabel" + QString::number(k)).text(), toQString(names.brandName));
        EXPECT_EQ(control<SkinLabel>("modelLabel" + QString::number(k)).text(), toQString(names.modelName));
        // One assigned key is enough to program the remote, so the button is already enabled in
        // the first pass.
        EXPECT_TRUE(control<SkinButton>("programButton").isEnabled());
        // After the third key there is no next one to choose, and the window goes to the
        // programming step instead, which is checked after the loop. For k = 1 the next key is key
        // 2 and its picture is 281.
        if (k < 3) {
            EXPECT_EQ(window->steps().currentStep(), k + 1);
            EXPECT_EQ(
                control<SkinButton>("deviceKey" + QString::number(k + 1)).pictureId(SkinButton::Face::Up),
                280 + k);
        }
    }
    // The last key chosen, the remote is programmed at once.
    EXPECT_EQ(window->steps().currentStep(), kProgramStep);
    EXPECT_TRUE(window->panel().isVisible());
    EXPECT_FALSE(control<QComboBox>("brandBox").isEnabled());
    ASSERT_TRUE(window->panel().engine().running());
    EXPECT_EQ(window->panel().engine().runState().mode, RunMode::programming);
    // A run started by choosing the last key is never a forced one; forcing it takes Ctrl at the
    // program button.
    EXPECT_FALSE(window->panel().engine().runState().forceFull);
    const std::int32_t progBefore = app->settings.prog;
    finishRun();
    EXPECT_TRUE(messages.empty());
    // The counter in the settings goes up by one for a run that succeeds. A failed run leaves it
    // as it was, as the test with corrupted replies shows.
    EXPECT_EQ(app->settings.prog, progBefore + 1);
    EXPECT_EQ(window->panel().statusText(), toQString(app->texts.text(165)));
    EXPECT_EQ(window->panel().activityPicture(), 217);
    EXPECT_EQ(window->steps().currentStep(), kProgramStep);
    EXPECT_TRUE(window->panel().isVisible());
    const auto programmed = logRecords(LogRecordKind::programming);
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0].words[0], 0u);
    // The log keeps unsigned words and the application signed ones, so the codes are converted
    // before the comparison; a -1 turns into 0xFFFFFFFF.
    std::vector<std::uint32_t> codes(app->deviceCodes.begin(), app->deviceCodes.end());
    EXPECT_EQ(programmed[0].codes, codes);
    saveScreenshot("main_window_step9");

    // Identified again, the remote gives back the models it was programmed with.
    const DeviceCodes chosen = app->deviceCodes;
    // Emptied first, so that the codes found after the second identification can have come from
    // the remote alone and not from what the window still remembered.
    app->deviceCodes = AppContext::emptyDeviceCodes();
    QTest::mouseClick(&control<SkinButton>("identifyButton"), Qt::LeftButton);
    EXPECT_EQ(window->steps().currentStep(), kIdentifyStep);
    identify();
    EXPECT_EQ(app->deviceCodes, chosen);
    EXPECT_EQ(logRecords(LogRecordKind::identify).size(), 2u);
}

TEST_F(MainWindowScenario, OnlyClicksOnResultRowsPickOrOpenAnything) {
    open("g1");
    identify();
    auto& table = control<ResultsTable>("resultsTable");
    // By the column widths 32, 64 and 166, x = 300 lies in the fourth column, which starts at 262
    // and holds the model. A double-click at this x on a row would pick its model, so the header
    // itself must be what makes it do nothing.
    doubleClick(table.horizontalHeader()->viewport(), QPoint(300, 5));
    // The keys column never assigns a model: with a document a click opens it, and without one, as
    // here, nothing happens.
    doubleClickRow(rowWithDocument(false), ResultsTableModel::kKeys);
    EXPECT_EQ(window->steps().pendingModel(), -1);
    EXPECT_FALSE(timers.active(kAssignTimerId));
    EXPECT_TRUE(opened.empty());

    const int documented = rowWithDocument(true);
    const std::uint32_t document =
        app->database.keyAssignmentDocument(*window->results().modelAt(documented));
    clickRow(documented, ResultsTableModel::kKeys);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(),
              QString("http://www.quorvel.example/dl/Key_assignment/%1.pdf").arg(document));

    // Below the last of a few rows there is nothing to pick.
    QTest::keyClicks(&control<ColorEdit>("modelField"), "BA-144");
    timers.advance(AppContext::kSearchDelay);
    // The table must have rows, but so few that the bottom of the viewport is blank; otherwise the
    // double-click 5 pixels above its lower edge could land on a row and assign it.
    ASSERT_GT(window->results().rowCount(), 0);
    ASSERT_LT(window->results().rowCount(), 5);
    doubleClick(table.viewport(), QPoint(300, table.viewport()->height() - 5));
    EXPECT_EQ(window->steps().pendingModel(), -1);
    EXPECT_FALSE(timers.active(kAssignTimerId));
}

TEST_F(MainWindowScenario, TheClearMarkEmptiesAKeyAndTheKeyMapButtonsFollowTheDocuments) {
    open("g1");
    identify();
    EXPECT_FALSE(control<SkinButton>("programButton").isEnabled());
    for (int k = 1; k <= kKeyRows; ++k) {
        const auto& keyMap = control<SkinButton>("keyMapButton" + QString::number(k));
        EXPECT_EQ(keyMap.isVisible(), k <= 4) << k;
        EXPECT_FALSE(keyMap.isEnabled()) << k;
    }
    const int documented = rowWithDocument(true);
    const std::uint32_t model = *window->results().modelAt(documented);
    // This double-click is in the brand column and the later one in the row number column; both
    // assign the row's model, just as the model column does in other tests.
    doubleClickRow(documented, ResultsTableModel::kBrand);
    timers.advance(kAssignDelay);
    auto& keyMap = control<SkinButton>("keyMapButton1");
    EXPECT_TRUE(keyMap.isEnabled());
    QTest::mouseClick(&keyMap, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toString().endsWith(
        QString("/dl/Key_assignment/%1.pdf").arg(app->database.keyAssignmentDocument(model))));
    doubleClickRow(rowWithDocument(false), ResultsTableModel::kRowNumber);
    timers.advance(kAssignDelay);
    EXPECT_FALSE(control<SkinButton>("keyMapButton2").isEnabled());
    // Two of the four keys are assigned, so the window waits at key 3 and no programming run has
    // started that would disable the form.
    EXPECT_EQ(window->steps().currentStep(), 3);

    QTest::mouseClick(&control<SkinLabel>("clearMark2"), Qt::LeftButton);
    EXPECT_EQ(app->deviceCodes[1], -1);
    EXPECT_TRUE(control<SkinLabel>("brandLabel2").text().isEmpty());
    // Key 1 still has its model after key 2 is cleared, so the remote can still be programmed.
    // Clearing key 1 as well leaves nothing to write and disables the button.
    EXPECT_TRUE(control<SkinButton>("programButton").isEnabled());
    QTest::mouseClick(&control<SkinLabel>("clearMark1"), Qt::LeftButton);
    EXPECT_EQ(app->deviceCodes[0], -1);
    EXPECT_TRUE(control<SkinLabel>("modelLabel1").text().isEmpty());
    EXPECT_FALSE(control<SkinButton>("keyMapButton1").isEnabled());
    EXPECT_FALSE(control<SkinButton>("programButton").isEnabled());
    // Clearing a key does not lead back to it: the step stays at key 3 although keys 1 and 2 are
    // now empty.
    EXPECT_EQ(window->steps().currentStep(), 3);
}

TEST_F(MainWindowScenario, AFailedRunShowsItsErrorAndKeepsTheModels) {
    // Replies corrupted now and then: the identification gets through, the run meets its third error.
    SimulatorFaults faults;
    // The rate and the seed belong together. They fix which replies are corrupted, and so where
    // the errors fall; another value, or another number of exchanges before the run, can move them
    // into the identification and break the test's premise.
    faults.corruptRate = 0.05;
    faults.seed = 10;
    open("g2", faults);
    identify();
    ASSERT_TRUE(messages.empty());
    const int row = supportedRows(RemoteFamily::g2).at(0);
    doubleClickRow(row, ResultsTableModel::kModel);
    timers.advance(kAssignDelay);
    const DeviceCodes chosen = app->deviceCodes;
    const std::int32_t progBefore = app->settings.prog;
    // One key of three is assigned, so the run does not start by itself and needs the button.
    QTest::mouseClick(&control<SkinButton>("programButton"), Qt::LeftButton);
    finishRun();

    ASSERT_EQ(messages.size(), 1u);
    const auto programmed = logRecords(LogRecordKind::programming);
    ASSERT_EQ(programmed.size(), 1u);
    // The code is taken from the log and its text looked up, so the test ties the message to
    // whatever error the run ended with and does not depend on a particular one.
    const ErrorCode e = programmed[0].words[0];
    EXPECT_NE(e, 0u);
    EXPECT_EQ(messages[0], toQString(app->texts.errorText(e)));
    EXPECT_EQ(window->panel().statusText(), messages[0]);
    EXPECT_EQ(window->panel().activityPicture(), 218);
    EXPECT_EQ(app->settings.prog, progBefore);
    EXPECT_EQ(app->deviceCodes, chosen);
    EXPECT_FALSE(control<SkinLabel>("modelLabel1").text().isEmpty());
    EXPECT_TRUE(control<SkinButton>("programButton").isEnabled());
    EXPECT_EQ(window->steps().currentStep(), kProgramStep);

    QTest::keyClick(window.get(), Qt::Key_Escape);
    const auto exits = logRecords(LogRecordKind::exit);
    ASSERT_EQ(exits.size(), 1u);
    // The second word is 1 because a programming run took place, even though it failed. A window
    // closed after nothing but an identification logs 0 there.
    EXPECT_EQ(exits[0].words, (std::vector<std::uint32_t>{1, 1, 0}));
}

TEST_F(MainWindowScenario, ControlHeldAtProgramForcesAFullRun) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        open("g1");
        identify();
        doubleClickRow(supportedRows(RemoteFamily::g1).at(0), ResultsTableModel::kModel);
        timers.advance(kAssignDelay);
        // Set after the key is assigned and just before the click, since the state of Ctrl matters
        // at the moment the button is pressed.
        ctrl = held;
        QTest::mouseClick(&control<SkinButton>("programButton"), Qt::LeftButton);
        EXPECT_EQ(window->steps().currentStep(), kProgramStep);
        EXPECT_EQ(window->panel().engine().runState().mode, RunMode::programming);
        EXPECT_EQ(window->panel().engine().runState().forceFull, held);
    }
}

TEST_F(MainWindowScenario, ALanguageChangeRelabelsTheWindowButNotItsCaption) {
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        open("g1");
        identify();
        const QString caption = window->windowTitle();
        constexpr std::int32_t kGerman = 3;
        // The callback stands in for the configuration window: it changes the settings as a user
        // would and returns whether they were accepted. It refers to this pass's variables and is
        // therefore replaced in each pass.
        dialogs.configuration = [&] {
            if (accepted)
                app->settings.language = kGerman;
            return accepted;
        };
        window->menu().actions().at(1)->trigger();
        // The recorder is not reset by open(), so the count is 1 after the accepted pass and 2
        // after the cancelled one.
        EXPECT_EQ(dialogs.configurationRuns, accepted ? 1 : 2);
        // The texts in the language of the settings: German once accepted, English still after a cancel.
        const auto in = [&](std::int32_t id) { return toQString(app->texts.text(id)); };
        // Makes sure that the language really differs between the passes. The checks below compare
        // with the texts of the current language and could otherwise pass without any relabelling.
        ASSERT_EQ(in(kTextSearch), accepted ? "Suchen" : "Search");
        const QList<QAction*> menu = window->menu().actions();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(menu.at(i)->text(), in(kMenuTexts[i])) << i;
        EXPECT_EQ(control<SkinButton>("identifyButton").caption(), in(kTextIdentify));
        EXPECT_EQ(control<SkinButton>("programButton").caption(), in(kTextProgram));
        EXPECT_EQ(control<QPushButton>("searchButton").text(), in(kTextSearch));
        EXPECT_EQ(control<QPushButton>("resetButton").text(), in(kTextReset));
        const ResultsTableModel& results = window->results();
        EXPECT_TRUE(results.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty());
        // Column 0, the row number, has an empty header, so the list starts at column 1 and is
        // read with column - 1: column 3 takes headers[2], the model text.
        const std::array<std::int32_t, 5> headers{kTextType, kTextBrand, kTextModel, kTextCode, kTextKeys};
        for (int column = 1; column <= 5; ++column)
            EXPECT_EQ(results.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                      in(headers[column - 1]))
                << column;
        EXPECT_EQ(window->panel().statusText(), in(163));
        EXPECT_EQ(window->windowTitle(), caption);
        // Accepted settings are saved at once.
        Settings saved;
        // Reads into a fresh object, so the values come from the store and not from the
        // application's memory. The callback supplies no system proxy settings, which keeps the
        // test independent of the machine.
        saved.load(app->store, [] { return std::optional<SystemProxySettings>(); });
        EXPECT_EQ(saved.language, accepted ? kGerman : 0);
    }
}

// The ways out of the window, each writing one ExitRecord, and the ones that are not.
struct WayOut {
    const char* name;
    std::function<void(MainWindowTest&)> act;
    // Whether the window must be gone afterwards, with one exit record written; if not, it stays
    // visible and the log has none.
    bool leaves;
};

TEST_F(MainWindowScenario, EveryWayOutWritesOneExitRecordAndEnterDoesNothing) {
    const std::vector<WayOut> ways{
        {"Esc", [](MainWindowTest& t) { QTest::keyClick(t.window.get(), Qt::Key_Escape); }, true},
        {"the close button", [](MainWindowTest& t) { t.window->close(); }, true},
        {"Exit", [](MainWindowTest& t) { t.window->menu().actions().at(0)->trigger(); }, true},
        {"an update that delivered an installer",
         [](MainWindowTest& t) {
             // The window leaves when the update dialog returns with this flag set. The next way
             // triggers the same menu entry without setting it, and the window stays.
             t.dialogs.update = [&t] { t.app->installerReceived = true; };
             t.window->menu().actions().at(2)->trigger();
         },
         true},
        {"an update without an installer",
         [](MainWindowTest& t) { t.window->menu().actions().at(2)->trigger(); }, false},
        {"Info", [](MainWindowTest& t) { t.window->menu().actions().at(3)->trigger(); }, false},
        {"Enter",
         [](MainWindowTest& t) {
             QTest::keyClick(t.window.get(), Qt::Key_Return);
             QTest::keyClick(&t.control<QComboBox>("brandBox"), Qt::Key_Enter);
             QTest::keyClick(&t.control<ColorEdit>("modelField"), Qt::Key_Return);
         },
         false},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        // The recorder keeps its callback from one pass to the next, so without this line the
        // update without an installer would still deliver one.
        dialogs.update = nullptr;
        open("g1");
        identify();
        // An editable Qt combo box can add its text as a new item on Enter, so the number of
        // brands is compared after the keys are pressed.
        const int brands = control<QComboBox>("brandBox").count();
        QSignalSpy searches(&window->results(), &QAbstractItemModel::modelReset);
        way.act(*this);
        EXPECT_EQ(window->isVisible(), !way.leaves);
        const auto exits = logRecords(LogRecordKind::exit);
        ASSERT_EQ(exits.size(), way.leaves ? 1u : 0u);
        if (way.leaves) {
            EXPECT_EQ(exits[0].words, (std::vector<std::uint32_t>{1, 0, 0}));
            // Nothing of the window runs after its end, and a second close writes nothing more.
            EXPECT_FALSE(timers.active(kSearchPollTimerId));
            EXPECT_FALSE(window->panel().engine().running());
            window->close();
            EXPECT_EQ(logRecords(LogRecordKind::exit).size(), 1u);
        } else {
            EXPECT_EQ(control<QComboBox>("brandBox").count(), brands);
            // Long enough for a delayed search or a tick of the poll to show itself, so a search
            // that Enter had merely scheduled would be counted too.
            timers.advance(2s);
            EXPECT_EQ(searches.count(), 0);
        }
    }
    // Two of the ways open the update dialog and one the about dialog; the totals cover the whole
    // loop because the counters are never reset.
    EXPECT_EQ(dialogs.updateRuns, 2);
    EXPECT_EQ(dialogs.aboutRuns, 1);
}

TEST_F(MainWindowScenario, TheModelFieldLightsUpWhileItHasTheFocus) {
    open("g1");
    identify();
    auto& field = control<ColorEdit>("modelField");
    EXPECT_EQ(field.backgroundBrush().color(), QColor(192, 192, 192));
    // The focus events are sent straight to the field, so the colours can be checked without the
    // window being active. The field does not return to its first grey: it goes from 192 to 255
    // and then to 224.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(&field, &in);
    EXPECT_EQ(field.backgroundBrush().color(), QColor(255, 255, 255));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&field, &out);
    EXPECT_EQ(field.backgroundBrush().color(), QColor(224, 224, 224));
    EXPECT_EQ(field.textColor(), QColor(Qt::black));
}

TEST_F(MainWindowScenario, TheMessageTimerAsksForTheNewsOnceAfterOpening) {
    open("g1");
    EXPECT_EQ(dialogs.messageChecks, 0);
    timers.advance(kMessageDelay);
    EXPECT_EQ(dialogs.messageChecks, 1);
    // The timer fires once: a repeating one would raise the count during these ten seconds.
    timers.advance(10s);
    EXPECT_EQ(dialogs.messageChecks, 1);
}

// The key being chosen shows its chosen picture even right after the click that chose it; the search
// form, which reaches past the panel's edges, goes while the panel covers it.
TEST_F(MainWindowScenario, TheChosenKeyShowsItsChosenPictureAndThePanelHidesTheForm) {
    open("g1");
    // hasFocus(), used at the end, is true only in the active window, so the test has to wait for
    // the activation before it clicks.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QStringList form{"searchButton", "resetButton", "resultsTable", "brandBox", "modelField", "howTo"};
    for (const QString& name : form)
        EXPECT_FALSE(control<QWidget>(name).isVisible()) << name.toStdString();
    identify();
    for (const QString& name : form)
        EXPECT_TRUE(control<QWidget>(name).isVisible()) << name.toStdString();
    auto& key = control<SkinButton>("deviceKey2");
    QTest::mouseClick(&key, Qt::LeftButton);
    EXPECT_EQ(window->steps().currentStep(), 2);
    // The click leaves the mouse over the button, yet the face must be the normal one, since that
    // is the one carrying the chosen picture, 279 + 2 = 281. The focus has moved on to the brand
    // box.
    EXPECT_EQ(key.currentFace(), SkinButton::Face::Up);
    EXPECT_EQ(key.pictureId(SkinButton::Face::Up), 281);
    EXPECT_TRUE(control<QComboBox>("brandBox").hasFocus());
}

TEST_F(MainWindowScenario, TheResultsTableKeepsItsShapeAndShadesItsRows) {
    open("g1");
    identify();
    auto& table = control<ResultsTable>("resultsTable");
    const std::array<int, 6> widths{32, 64, 166, 206, 34, 40};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(table.columnWidth(column), widths[column]) << column;
    const QHeaderView& header = *table.horizontalHeader();
    EXPECT_FALSE(header.sectionsClickable());
    EXPECT_FALSE(header.sectionsMovable());
    EXPECT_EQ(header.sectionResizeMode(2), QHeaderView::Fixed);
    EXPECT_FALSE(table.verticalHeader()->isVisible());
    EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(table.isSortingEnabled());
    const ResultsTableModel& results = window->results();
    const QFont keys = results.headerData(5, Qt::Horizontal, Qt::FontRole).value<QFont>();
    EXPECT_TRUE(keys.bold());
    EXPECT_EQ(keys.pixelSize(), 12);
    const QFont model = results.headerData(3, Qt::Horizontal, Qt::FontRole).value<QFont>();
    EXPECT_FALSE(model.bold());
    EXPECT_EQ(model.pixelSize(), 11);
    EXPECT_EQ(table.font().pixelSize(), 11);

    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // Rows count from 0, so the first and third are the darker grey and the second and fourth
        // the lighter one.
        const QColor shade = row % 2 == 0 ? QColor(0xC0, 0xC0, 0xC0) : QColor(0xE0, 0xE0, 0xE0);
        for (int column = 0; column < 6; ++column) {
            EXPECT_EQ(results.index(row, column).data(Qt::BackgroundRole).value<QColor>(), shade) << column;
            EXPECT_EQ(results.index(row, column).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        }
        EXPECT_EQ(results.index(row, 0).data().toString(), QString::number(row + 1));
        EXPECT_EQ(results.index(row, 4).data().toString(), QString::number(results.rowAt(row)->code));
    }
    const QPixmap mark = results.index(rowWithDocument(true), 5).data(Qt::DecorationRole).value<QPixmap>();
    // The size is measured in device-independent pixels, so the check holds at any display
    // scaling.
    EXPECT_EQ(mark.deviceIndependentSize().toSize(), QSize(32, 16));
    EXPECT_FALSE(results.index(rowWithDocument(false), 5).data(Qt::DecorationRole).isValid());

    // A click on a row's number selects the whole row, and only that one.
    clickRow(3, 0);
    clickRow(2, 0);
    const QModelIndexList selected = table.selectionModel()->selectedIndexes();
    // One row across six columns. Row 3 was clicked first, so a selection that was extended and
    // not replaced would give twelve cells.
    EXPECT_EQ(selected.size(), 6);
    for (const QModelIndex& index : selected)
        EXPECT_EQ(index.row(), 2);
}

TEST_F(MainWindowScenario, ACutCellShowsItsWholeTextInATitleTip) {
    open("g1");
    identify();
    auto& table = control<ResultsTable>("resultsTable");
    const ResultsTableModel& results = window->results();
    // Sends the tooltip event that Qt would send after the mouse had rested on the middle of the
    // cell, then returns the tip's text, which is empty when no tip is shown.
    const auto tipAt = [&](const QModelIndex& index) {
        const QPoint at = table.visualRect(index).center();
        QHelpEvent event(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
        QApplication::sendEvent(table.viewport(), &event);
        return table.titleTipText();
    };
    const int cut = rowWithCutType();
    const QModelIndex index = results.index(cut, 1);
    EXPECT_EQ(tipAt(index), index.data().toString());
    const QLabel* tip = table.findChild<QLabel*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->palette().color(QPalette::Window), QColor(16, 16, 16));
    // The code in the same row fits its column, so no tip is due, and the text of the tip shown
    // just before must not remain.
    EXPECT_TRUE(tipAt(results.index(cut, 4)).isEmpty());
}

TEST_F(MainWindowScenario, TheTableStaysWholeWhenAnUpdateReplacesTheDatabase) {
    open("g1");
    identify();
    const QModelIndex cell = window->results().index(0, ResultsTableModel::kModel);
    const QString before = cell.data().toString();
    dialogs.update = [&] {
        app->databaseReceived = true;
        // Replaces the database while the window is still inside its update command. A failing
        // ASSERT leaves only this callback, so the checks after the trigger run in either case.
        ASSERT_EQ(app->loadDatabase(), 0u);
    };
    window->menu().actions().at(2)->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cell.data().toString(), before);
    // Grabbing paints the window, which makes the table read its visible rows again after the
    // replacement.
    EXPECT_FALSE(window->grab().isNull());
}

TEST_F(MainWindowScenario, ThePanelShowsTheRunAsItGoes) {
    // A remote that never comes in front of the programmer: the run probes on and on.
    SimulatorFaults away;
    // 1u << 30 is 1,073,741,824, far beyond what this test runs through. identify() is not called
    // here, because the identification would never reach its end.
    away.absentFor = 1u << 30;
    open("g1", away);
    // Belongs to the first window only. The later parts ask window->panel() anew because open()
    // puts another window in its place.
    const ProgrammingPanel& panel = window->panel();
    const auto in = [&](std::int32_t id) { return toQString(app->texts.text(id)); };
    EXPECT_EQ(panel.alignmentPicture(), 171);
    EXPECT_EQ(panel.alignmentText(), in(166));
    EXPECT_EQ(panel.pressPicture(), 176);
    EXPECT_EQ(panel.progressBar().maximum(), 17);
    EXPECT_EQ(panel.progressBar().value(), 0);
    timers.advance(150ms);
    EXPECT_EQ(panel.statusText(), in(163));
    EXPECT_EQ(panel.activityPicture(), 218);
    // Starting from 176, four ticks of timer 1012 go once round the pictures and end at 176 again.
    // Advancing to the due time and no further gives exactly one picture per pass.
    for (const int frame : {174, 175, 173, 176}) {
        timers.advance(timers.due(1012) - timers.now());
        EXPECT_EQ(panel.pressPicture(), frame);
    }
    timers.advance(30s);
    EXPECT_TRUE(panel.engine().running());
    EXPECT_EQ(panel.alignmentPicture(), 171);
    EXPECT_TRUE(logRecords(LogRecordKind::identify).empty());
    EXPECT_TRUE(messages.empty());

    // Without a programmer the status line says so, and nothing is reported either.
    open("g1");
    simulator->unplug();
    timers.advance(10s);
    EXPECT_EQ(window->panel().statusText(), in(169));
    EXPECT_EQ(window->panel().alignmentText(), in(166));
    EXPECT_TRUE(window->panel().engine().running());

    // A remote in front of it: well aligned when the work begins, the text beside the green lamp.
    open("g1");
    ASSERT_TRUE(timers.runUntil([&] { return window->panel().engine().runState().state >= 10; }));
    EXPECT_EQ(window->panel().alignmentPicture(), 172);
    EXPECT_EQ(window->panel().alignmentText(), in(168));
    // The spinner turns every 100 ms through its frames in their order.
    const auto& frames = panel::kSpinnerFrames;
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_TRUE(window->panel().engine().running());
        const auto at = std::find(frames.begin(), frames.end(), window->panel().activityPicture());
        ASSERT_NE(at, frames.end());
        // After the last frame comes the first again. The expected frame is worked out from the
        // one now showing, so the test may begin anywhere in the cycle.
        const int next = at + 1 == frames.end() ? frames.front() : *(at + 1);
        EXPECT_EQ(timers.period(1013), 100ms);
        timers.advance(timers.due(1013) - timers.now());
        EXPECT_EQ(window->panel().activityPicture(), next);
    }
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using namespace main_window;

constexpr std::int32_t kGerman = 3;
// These are values of the language setting, where 0 is English.
constexpr std::int32_t kGreek = 4;

// A programming run of one key, run on until it writes the remote.
void programUntilWriting(MainWindowTest& t, const std::string& profile = "g1") {
    const RemoteFamily family = profile == "g2" ? RemoteFamily::g2 : RemoteFamily::g1;
    t.open(profile);
    t.identify();
    // Assigns one key only. The run then waits for the program button and does not start by
    // itself, as it does after the last key.
    t.doubleClickRow(t.supportedRows(family).at(0), ResultsTableModel::kModel);
    t.timers.advance(kAssignDelay);
    QTest::mouseClick(&t.control<SkinButton>("programButton"), Qt::LeftButton);
    // A failing ASSERT in a helper returns from the helper and not from the test that called it,
    // so the caller would go on with a run that is not writing.
    ASSERT_TRUE(t.timers.runUntil([&] { return t.window->panel().engine().writing(); }));
}

struct StopWay {
    const char* name;
    std::function<void(MainWindowTest&)> act;
    // True if the way closes the window once the stop is confirmed; false if it starts a new
    // identification in the same window.
    bool exits;
};

TEST_F(MainWindowScenario, ARunThatWritesAsksBeforeItIsStopped) {
    const std::vector<StopWay> ways{
        {"Esc", [](MainWindowTest& t) { QTest::keyClick(t.window.get(), Qt::Key_Escape); }, true},
        {"the close button", [](MainWindowTest& t) { t.window->close(); }, true},
        {"Exit", [](MainWindowTest& t) { t.window->menu().actions().at(0)->trigger(); }, true},
        {"Identify",
         [](MainWindowTest& t) {
             QTest::mouseClick(&t.control<SkinButton>("identifyButton"), Qt::LeftButton);
         },
         false},
    };
    for (const StopWay& way : ways) {
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (stop ? ", Ok" : ", Cancel"));
            // Both lines prepare the fixture before the run: old questions would spoil the count
            // of one, and goAhead is the answer given as soon as the question is asked.
            questions.clear();
            goAhead = stop;
            programUntilWriting(*this);
            way.act(*this);
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].text, toQString(app->texts.text(170)));
            // Reads the log at each call, so the same expression serves before and after the
            // window has closed.
            const auto exits = [&] { return logRecords(LogRecordKind::exit).size(); };
            if (!stop) {
                // The run goes on untouched and ends well.
                EXPECT_TRUE(window->isVisible());
                EXPECT_EQ(window->steps().currentStep(), kProgramStep);
                EXPECT_TRUE(window->panel().engine().writing());
                finishRun();
                const auto programmed = logRecords(LogRecordKind::programming);
                ASSERT_EQ(programmed.size(), 1u);
                EXPECT_EQ(programmed[0].words[0], 0u);
                EXPECT_EQ(window->panel().statusText(), toQString(app->texts.text(165)));
                EXPECT_EQ(exits(), 0u);
                continue;
            }
            const auto programmed = logRecords(LogRecordKind::programming);
            ASSERT_EQ(programmed.size(), 1u);
            // A stopped run is logged with this code in place of 0. No message box follows, since
            // the user asked for the stop.
            EXPECT_EQ(programmed[0].words[0], 0x130803u);
            EXPECT_TRUE(messages.empty());
            if (way.exits) {
                EXPECT_FALSE(window->isVisible());
                ASSERT_EQ(exits(), 1u);
                EXPECT_EQ(logRecords(LogRecordKind::exit)[0].words, (std::vector<std::uint32_t>{1, 1, 0}));
                // The stopped run comes before the end of the window.
                EXPECT_LT(programmed[0].offset, logRecords(LogRecordKind::exit)[0].offset);
            } else {
                EXPECT_EQ(window->steps().currentStep(), kIdentifyStep);
                EXPECT_EQ(window->panel().engine().runState().mode, RunMode::identification);
                EXPECT_TRUE(window->panel().engine().running());
            }
        }
    }

    // Before the first write every command acts at once.
    questions.clear();
    open("g1");
    identify();
    doubleClickRow(supportedRows(RemoteFamily::g1).at(0), ResultsTableModel::kModel);
    timers.advance(kAssignDelay);
    QTest::mouseClick(&control<SkinButton>("programButton"), Qt::LeftButton);
    // Long enough for the run to be going and short enough that it has not written yet; the two
    // ASSERTs below confirm both. Stopped at this point, the run asks nothing and leaves no
    // programming record.
    timers.advance(300ms);
    ASSERT_TRUE(window->panel().engine().running());
    ASSERT_FALSE(window->panel().engine().writing());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(logRecords(LogRecordKind::programming).empty());
}

TEST_F(MainWindowScenario, TheStopQuestionClosesWhenTheRunEndsBeneathIt) {
    realQuestions = true;
    const std::vector<StopWay> ways{
        {"Esc", [](MainWindowTest& t) { QTest::keyClick(t.window.get(), Qt::Key_Escape); }, true},
        {"Identify",
         [](MainWindowTest& t) {
             QTest::mouseClick(&t.control<SkinButton>("identifyButton"), Qt::LeftButton);
         },
         false},
    };
    for (const StopWay& way : ways) {
        SCOPED_TRACE(way.name);
        questions.clear();
        programUntilWriting(*this);
        bool asked = false;
        bool stayed = false;
        QTimer::singleShot(0, [&] {
            const QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            asked = box && box->text() == toQString(app->texts.text(170));
            // The run goes on while the question waits, to its end.
            finishRun();
            stayed = box && box->isVisible();
            if (stayed)
                box->done(QMessageBox::No);
        });
        way.act(*this);
        ASSERT_TRUE(asked);
        EXPECT_FALSE(stayed);
        // The run's result stands, and the command was not carried out.
        const auto programmed = logRecords(LogRecordKind::programming);
        ASSERT_EQ(programmed.size(), 1u);
        EXPECT_EQ(programmed[0].words[0], 0u);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(logRecords(LogRecordKind::exit).empty());
        EXPECT_EQ(window->steps().currentStep(), kProgramStep);
        EXPECT_FALSE(window->panel().engine().running());
        EXPECT_EQ(window->panel().statusText(), toQString(app->texts.text(165)));
        EXPECT_EQ(window->steps().counters().failedRunCount, 0u);
        EXPECT_EQ(window->steps().counters().successfulRunCount, 1u);
    }
}

TEST_F(MainWindowScenario, WritingBeginsWithTheFirstStateThatWritesTheRemote) {
    for (const auto& [profile, first, last] :
         {std::tuple{"g1", run_state::kG1BuildUser, run_state::kG1RestartBase},
          std::tuple{"g2", run_state::kG2Select, run_state::kG2Finish}}) {
        SCOPED_TRACE(profile);
        programUntilWriting(*this, profile);
        // Read at the first moment writing() is true. It must lie from first to last, both
        // included, and after the run has finished writing() must be false again.
        const int state = window->panel().engine().runState().state;
        EXPECT_GE(state, first);
        EXPECT_LE(state, last);
        finishRun();
        EXPECT_FALSE(window->panel().engine().writing());
    }
}

TEST_F(MainWindowScenario, TheImageHoldsTheKeysAsTheyAreWhenItIsBuilt) {
    // Each family's run: a state before its image is built, and one after.
    const std::vector<std::tuple<std::string, RemoteFamily, int, int>> runs{
        {"g1", RemoteFamily::g1, run_state::kG1Versions, run_state::kG1WriteUser},
        {"g2", RemoteFamily::g2, run_state::kG2Ping, run_state::kG2WriteBlock},
    };
    // Gives four runs, two for each family. They differ only in the state at which key 2 is
    // cleared.
    for (const auto& [profile, family, before, after] : runs)
        for (const bool beforeBuild : {true, false}) {
            SCOPED_TRACE(profile + (beforeBuild ? ", cleared before the build" : ", cleared after it"));
            open(profile);
            identify();
            const std::vector<int> rows = supportedRows(family);
            for (int k = 0; k < 2; ++k) {
                doubleClickRow(rows.at(static_cast<std::size_t>(k)), ResultsTableModel::kModel);
                timers.advance(kAssignDelay);
            }
            const DeviceCodes chosen = app->deviceCodes;
            QTest::mouseClick(&control<SkinButton>("programButton"), Qt::LeftButton);
            const int state = beforeBuild ? before : after;
            ASSERT_TRUE(timers.runUntil([&] { return window->panel().engine().runState().state == state; }));
            // Clears the key in the form while the run is going on; the device code becomes -1 at
            // once in both cases, whatever the image holds.
            QTest::mouseClick(&control<SkinLabel>("clearMark2"), Qt::LeftButton);
            ASSERT_EQ(app->deviceCodes[1], -1);
            finishRun();
            const auto programmed = logRecords(LogRecordKind::programming);
            ASSERT_EQ(programmed.size(), 1u);
            ASSERT_EQ(programmed[0].words[0], 0u);
            // The record tells what was written, not what the form shows. Cleared before the
            // build, key 2 is logged as 0xFFFFFFFF; cleared after it, as the model first chosen,
            // although its device code is already -1.
            EXPECT_EQ(programmed[0].codes[0], static_cast<std::uint32_t>(chosen[0]));
            EXPECT_EQ(programmed[0].codes[1],
                      beforeBuild ? 0xFFFFFFFFu : static_cast<std::uint32_t>(chosen[1]));

            // What the remote holds now says the same.
            QTest::mouseClick(&control<SkinButton>("identifyButton"), Qt::LeftButton);
            identify();
            EXPECT_EQ(app->deviceCodes[0], chosen[0]);
            // In the second case the identification brings back the model that had been cleared
            // from the form, because the remote had received it.
            EXPECT_EQ(app->deviceCodes[1], beforeBuild ? -1 : chosen[1]);
        }
}

TEST_F(MainWindowScenario, HidingThePanelAnyWayStopsItsRun) {
    open("g1");
    // Taken as a plain QWidget so that the panel is hidden through the base class, without any
    // call of its own that might stop the run first.
    QWidget& panel = window->panel();
    ASSERT_TRUE(window->panel().engine().running());
    panel.setVisible(false);
    EXPECT_FALSE(window->panel().engine().running());
    EXPECT_FALSE(timers.active(1010));
    EXPECT_FALSE(timers.active(1012));
    // A run that was still alive would have time here to identify the remote and log it.
    timers.advance(30s);
    EXPECT_TRUE(logRecords(LogRecordKind::identify).empty());
}

TEST_F(MainWindowScenario, EmptyAndCutTablesSaySo) {
    open("g1");
    identify();
    const auto in = [&](std::int32_t id) { return toQString(app->texts.text(id)); };
    EXPECT_EQ(window->results().rowCount(), 1000);
    EXPECT_EQ(window->moreNoteText(), in(134));
    EXPECT_TRUE(window->emptyNoteText().isEmpty());
    saveScreenshot("main_window_capped_en");

    // Text that no model matches. The note for an empty table replaces the one for a cut table;
    // the two are not shown together.
    QTest::keyClicks(&control<ColorEdit>("modelField"), "ZZQ");
    timers.advance(AppContext::kSearchDelay);
    EXPECT_EQ(window->results().rowCount(), 0);
    EXPECT_EQ(window->emptyNoteText(), in(133));
    EXPECT_TRUE(window->moreNoteText().isEmpty());
    saveScreenshot("main_window_empty_en");

    // In long languages the notes follow the language at once.
    for (const auto& [language, name] : {std::pair{kGerman, "de"}, std::pair{kGreek, "el"}}) {
        // The setting is changed directly and not through the configuration window, so relabel()
        // has to be called to bring the new language into the window.
        app->settings.language = language;
        window->relabel();
        EXPECT_EQ(window->emptyNoteText(), in(133));
        saveScreenshot(QString("main_window_empty_") + name);
    }
    QTest::mouseClick(&control<QPushButton>("resetButton"), Qt::LeftButton);
    timers.advance(AppContext::kSearchDelay);
    for (const auto& [language, name] : {std::pair{kGerman, "de"}, std::pair{kGreek, "el"}}) {
        app->settings.language = language;
        window->relabel();
        EXPECT_EQ(window->moreNoteText(), in(134));
        saveScreenshot(QString("main_window_capped_") + name);
    }
}

TEST_F(MainWindowScenario, TheStopQuestionStopsOnlyOnYes) {
    open("g1");
    const std::vector<std::pair<const char*, std::function<void(QMessageBox&)>>> answers{
        {"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
        {"the close box", [](QMessageBox& box) { box.close(); }},
        {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        QTimer::singleShot(0, [&answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                answer(*box);
        });
        std::function<void()> withdraw;
        EXPECT_EQ(askProgramQuestion(window.get(), {"?", "Yes", "No"}, withdraw),
                  std::string_view(name) == "Yes");
        EXPECT_FALSE(withdraw);
    }
}

TEST_F(MainWindowScenario, TheStopQuestionInItsLanguages) {
    // Answers each question with No, so Esc leaves the window open and it can serve as the parent
    // of the box built below.
    goAhead = false;
    for (const auto& [language, name, yes, no] :
         {std::tuple{0, "en", "Yes", "No"}, std::tuple{kGerman, "de", "Ja", "Nein"},
          std::tuple{kGreek, "el", "Ναι", "Όχι"}}) {
        SCOPED_TRACE(name);
        programUntilWriting(*this);
        app->settings.language = language;
        // The questions of the earlier languages are still recorded; without clearing them the
        // count of one would fail in the second pass.
        questions.clear();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        ASSERT_EQ(questions.size(), 1u);
        const Question& question = questions[0];
        EXPECT_EQ(question.text, toQString(app->texts.text(170)));
        EXPECT_EQ(question.yes, QString::fromUtf8(yes));
        EXPECT_EQ(question.no, QString::fromUtf8(no));

        // The fixture only recorded the question, so the real box is built from it here to check
        // its buttons and take its picture.
        const auto box = programQuestionBox(window.get(), question);
        box->show();
        // show() returns without waiting for an answer, so the pending events are handled here to
        // lay the box out before its picture is taken.
        QCoreApplication::processEvents();
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), question.yes);
        EXPECT_EQ(box->button(QMessageBox::No)->text(), question.no);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        // Enter and Esc both lead to No, so a key pressed by reflex lets the run go on.
        EXPECT_EQ(box->escapeButton(), box->defaultButton());
        EXPECT_EQ(box->windowTitle(), "Quorvel");
        // Qualified, because the fixture's own saveScreenshot, which takes just a name, would hide
        // the free function that takes a widget.
        testing::saveScreenshot(*box, QString("stop_question_") + name);
    }
}

}  // namespace
}  // namespace quorvel::testing
