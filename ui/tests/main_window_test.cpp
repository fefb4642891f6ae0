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

QString text(AppContext& app, std::int32_t id) {
    return toQString(app.texts.text(id));
}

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
        // Just past a tick of the poll, which would search a model text typed so far.
        timers.advance(timers.due(kSearchPollTimerId) - timers.now() + 1ms);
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

}  // namespace
}  // namespace quorvel::testing
