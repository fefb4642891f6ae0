#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/utf.h"
#include "simulator/sample_remotes.h"
#include "ui/controls/color_edit.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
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
        EXPECT_EQ(control<SkinButton>("identifyButton").pictureId(SkinButton::Face::Up), 229);
        for (int k = 1; k <= kKeyRows; ++k)
            EXPECT_FALSE(control<SkinButton>("deviceKey" + QString::number(k)).isVisible()) << k;
        const auto starts = logRecords(LogRecordKind::start);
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
            const bool shown = k <= static_cast<int>(model.keyCount);
            EXPECT_EQ(key.isVisible(), shown);
            EXPECT_EQ(control<SkinLabel>("clearMark" + QString::number(k)).isVisible(), shown);
            EXPECT_EQ(control<SkinButton>("keyMapButton" + QString::number(k)).isVisible(), shown);
            if (shown) {
                EXPECT_EQ(key.caption(), toQString(remoteModel.keys[k - 1]));
            }
            EXPECT_EQ(key.pictureId(SkinButton::Face::Up), k == 1 ? 280 : 259 + k);
        }
        EXPECT_EQ(control<SkinButton>("identifyButton").pictureId(SkinButton::Face::Up), 225);
        EXPECT_FALSE(window->panel().isVisible());
        EXPECT_TRUE(control<QComboBox>("brandBox").isEnabled());
        EXPECT_TRUE(control<ResultsTable>("resultsTable").isEnabled());
        EXPECT_EQ(window->focusWidget(), &control<QComboBox>("brandBox"));
        // Searched at once, unfiltered: the first MaxResult models.
        EXPECT_EQ(window->results().rowCount(), 1000);
        EXPECT_EQ(app->identifiedKeyCount, model.keyCount);

        const auto identified = logRecords(LogRecordKind::identify);
        ASSERT_EQ(identified.size(), 1u);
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
    std::function<void(MainWindowTest&)> edit;
    std::function<bool(const SearchRow&)> row;
};

TEST_F(MainWindowScenario, AnEditSearchesOnceHalfASecondAfterItsLastChange) {
    const std::vector<FormEdit> edits{
        {"five characters typed quickly",
         [](MainWindowTest& t) {
             const std::string typed = "BA-14";
             for (std::size_t i = 0; i < typed.size(); ++i) {
                 if (i > 0)
                     t.timers.advance(100ms);
                 QTest::keyClick(&t.control<ColorEdit>("modelField"), typed[i]);
             }
         },
         [](const SearchRow& r) {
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
        QSignalSpy searches(&window->results(), &QAbstractItemModel::modelReset);
        e.edit(*this);
        EXPECT_EQ(searches.count(), 0);
        timers.advance(AppContext::kSearchDelay - 1ms);
        EXPECT_EQ(searches.count(), 0);
        timers.advance(1ms);
        ASSERT_EQ(searches.count(), 1);
        const ResultsTableModel& results = window->results();
        ASSERT_GT(results.rowCount(), 0);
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
    const auto firstUnfiltered = window->results().modelAt(0);
    QTest::mouseClick(&control<QCheckBox>("typeBox1"), Qt::LeftButton);
    QTest::keyClick(&control<QComboBox>("brandBox"), Qt::Key_Down);
    QTest::keyClicks(&control<ColorEdit>("modelField"), "BA");
    timers.advance(AppContext::kSearchDelay);
    ASSERT_LT(window->results().rowCount(), 1000);

    QSignalSpy searches(&window->results(), &QAbstractItemModel::modelReset);
    QTest::mouseClick(&control<QPushButton>("resetButton"), Qt::LeftButton);
    EXPECT_FALSE(control<QCheckBox>("typeBox1").isChecked());
    EXPECT_TRUE(control<QComboBox>("brandBox").currentText().isEmpty());
    EXPECT_TRUE(control<ColorEdit>("modelField").text().isEmpty());
    EXPECT_EQ(searches.count(), 0);
    timers.advance(AppContext::kSearchDelay);
    EXPECT_EQ(searches.count(), 1);
    EXPECT_EQ(window->results().rowCount(), 1000);
    EXPECT_EQ(window->results().modelAt(0), firstUnfiltered);
}

TEST_F(MainWindowScenario, FiveQuickKeysGiveOneSearchOnTheEventLoop) {
    open("g1", {}, 0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->steps().currentStep() == 1; }, 20000));
    QSignalSpy searches(&window->results(), &QAbstractItemModel::modelReset);
    QTest::keyClicks(&control<ColorEdit>("modelField"), "BA-14");
    QTest::qWait(250);
    EXPECT_EQ(searches.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches.count() > 0; }, 5000));
    // A tick of the poll passes without a second search.
    QTest::qWait(1100);
    EXPECT_EQ(searches.count(), 1);
    EXPECT_EQ(window->searchForm().lastModelText(), u"BA-14");
}

TEST_F(MainWindowScenario, DoubleClicksAssignTheKeysInTurnAndTheLastOneProgramsTheRemote) {
    open("g2");
    identify();
    const std::vector<int> rows = supportedRows(RemoteFamily::g2);
    ASSERT_GE(rows.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::uint32_t model = *window->results().modelAt(rows[k - 1]);
        doubleClickRow(rows[k - 1], ResultsTableModel::kModel);
        EXPECT_EQ(window->steps().pendingModel(), static_cast<std::int32_t>(model));
        EXPECT_EQ(window->steps().currentStep(), k);
        timers.advance(kAssignDelay);
        EXPECT_EQ(window->steps().pendingModel(), -1);
        EXPECT_EQ(app->deviceCodes[k - 1], static_cast<std::int32_t>(model));
        const ModelNames names = app->database.modelNames(model);
        EXPECT_EQ(control<SkinLabel>("brandLabel" + QString::number(k)).text(), toQString(names.brandName));
        EXPECT_EQ(control<SkinLabel>("modelLabel" + QString::number(k)).text(), toQString(names.modelName));
        EXPECT_TRUE(control<SkinButton>("programButton").isEnabled());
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
    EXPECT_FALSE(window->panel().engine().runState().forceFull);
    const std::int32_t progBefore = app->settings.prog;
    finishRun();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(app->settings.prog, progBefore + 1);
    EXPECT_EQ(window->panel().statusText(), toQString(app->texts.text(165)));
    EXPECT_EQ(window->panel().activityPicture(), 217);
    EXPECT_EQ(window->steps().currentStep(), kProgramStep);
    EXPECT_TRUE(window->panel().isVisible());
    const auto programmed = logRecords(LogRecordKind::programming);
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0].words[0], 0u);
    std::vector<std::uint32_t> codes(app->deviceCodes.begin(), app->deviceCodes.end());
    EXPECT_EQ(programmed[0].codes, codes);
    saveScreenshot("main_window_step9");

    // Identified again, the remote gives back the models it was programmed with.
    const DeviceCodes chosen = app->deviceCodes;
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
    doubleClick(table.horizontalHeader()->viewport(), QPoint(300, 5));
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
    EXPECT_EQ(window->steps().currentStep(), 3);

    QTest::mouseClick(&control<SkinLabel>("clearMark2"), Qt::LeftButton);
    EXPECT_EQ(app->deviceCodes[1], -1);
    EXPECT_TRUE(control<SkinLabel>("brandLabel2").text().isEmpty());
    EXPECT_TRUE(control<SkinButton>("programButton").isEnabled());
    QTest::mouseClick(&control<SkinLabel>("clearMark1"), Qt::LeftButton);
    EXPECT_EQ(app->deviceCodes[0], -1);
    EXPECT_TRUE(control<SkinLabel>("modelLabel1").text().isEmpty());
    EXPECT_FALSE(control<SkinButton>("keyMapButton1").isEnabled());
    EXPECT_FALSE(control<SkinButton>("programButton").isEnabled());
    EXPECT_EQ(window->steps().currentStep(), 3);
}

TEST_F(MainWindowScenario, KeysBeyondTheSixthAreChosenWithoutARow) {
    for (const auto& [remoteId, keys] : {std::pair{kSevenKeyRemote, 7}, std::pair{kEightKeyRemote, 8}}) {
        SCOPED_TRACE(keys);
        open("g1", {}, remoteId);
        identify();
        EXPECT_EQ(app->identifiedKeyCount, static_cast<std::uint32_t>(keys));
        for (int k = 1; k <= kKeyRows; ++k)
            EXPECT_TRUE(control<SkinButton>("deviceKey" + QString::number(k)).isVisible()) << k;
        for (int k = 1; k <= keys; ++k) {
            EXPECT_EQ(window->steps().currentStep(), k);
            doubleClickRow(k, ResultsTableModel::kType);
            timers.advance(kAssignDelay);
            EXPECT_EQ(app->deviceCodes[k - 1], static_cast<std::int32_t>(*window->results().modelAt(k))) << k;
        }
        EXPECT_EQ(window->steps().currentStep(), kProgramStep);
        EXPECT_EQ(window->panel().engine().runState().mode, RunMode::programming);
        // Keys 7 and 8 have no row to show them, and the next refresh of the labels empties them.
        QTest::mouseClick(&control<SkinLabel>("clearMark1"), Qt::LeftButton);
        EXPECT_EQ(app->deviceCodes[6], -1);
        EXPECT_EQ(app->deviceCodes[7], -1);
        EXPECT_EQ(app->deviceCodes[1], static_cast<std::int32_t>(*window->results().modelAt(2)));
    }
}

}  // namespace
}  // namespace quorvel::testing
