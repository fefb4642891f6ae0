#include <gtest/gtest.h>

#include <QMenuBar>

#include "programmer/run/panel_resources.h"
#include "ui/programming_panel.h"
#include "ui/qt_text.h"
#include "ui/skin/skin_fonts.h"
#include "ui/tests/main_window_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

using UnrecognisedRemoteWindow = MainWindowTest;

// A G1 remote that reports an id no remote model of the catalogue has.
constexpr std::uint32_t kUnknownRemote = 0x47319999;
// The value in word 0 of an identify record when no model matched.
constexpr std::uint32_t kNotFound = 0xFFFFFFFF;
constexpr std::int32_t kTextNotRecognised = 171;

TEST_F(UnrecognisedRemoteWindow, SaysSoAndLogsAndSoundsTheRemoteOncePerPlacement) {
    open("g1", {}, kUnknownRemote);
    const auto in = [&](std::int32_t id) { return toQString(app->texts.text(id)); };
    timers.advance(30s);
    EXPECT_EQ(window->steps().currentStep(), 0);
    EXPECT_EQ(window->panel().statusText(), in(kTextNotRecognised));
    EXPECT_EQ(window->panel().activityPicture(), panel::kBitmapIdle);
    std::vector<LogRecord> records = logRecords(LogRecordKind::identify);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].words.at(0), kNotFound);
    EXPECT_EQ(records[0].words.at(3), kUnknownRemote);
    EXPECT_EQ(window->steps().counters().identifyCount, 1u);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(messages.empty());

    // The programmer taken away and back: whatever lies there now is another placement.
    simulator->unplug();
    timers.advance(2s);
    EXPECT_EQ(window->panel().statusText(), in(169));
    simulator->plugIn();
    timers.advance(10s);
    EXPECT_EQ(window->panel().statusText(), in(kTextNotRecognised));
    EXPECT_EQ(logRecords(LogRecordKind::identify).size(), 2u);
    EXPECT_EQ(beeps, 2);
}

TEST_F(UnrecognisedRemoteWindow, WithoutADatabaseEveryRemoteIsUnrecognised) {
    open("g1");
    // The load must fail for the test to mean anything, hence the assertion. No unknown id is
    // passed to open() here.
    ASSERT_NE(app->loadDatabase(directory / "no-such-db.dat"), 0u);
    // Step 0 is entered again so that identification starts afresh with the database gone.
    window->steps().enterStep(0);
    timers.advance(20s);
    EXPECT_EQ(window->steps().currentStep(), 0);
    EXPECT_EQ(window->panel().statusText(), toQString(app->texts.text(kTextNotRecognised)));
    const std::vector<LogRecord> records = logRecords(LogRecordKind::identify);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].words.at(0), kNotFound);
}

TEST_F(UnrecognisedRemoteWindow, TheStatusFitsInEveryLanguage) {
    open("g1", {}, kUnknownRemote);
    timers.advance(5s);
    // The status line's font and width.
    const QFontMetrics metrics(skinFont(12, 400));
    constexpr int kStatusWidth = 446;
    for (int language = 0; language < 22; ++language) {
        // Stands in for the configuration dialog: the menu action below runs it, and true reports
        // the new language as accepted.
        dialogs.configuration = [&] {
            app->settings.language = language;
            return true;
        };
        window->menu().actions().at(1)->trigger();
        const QString status = window->panel().statusText();
        // The clock is not advanced after the menu action, so the text already on the panel must
        // change language at once.
        EXPECT_EQ(status, toQString(app->texts.text(kTextNotRecognised))) << language;
        EXPECT_LE(metrics.horizontalAdvance(status), kStatusWidth) << language;
        // English and the longest texts: Greek, Romanian, Slovenian.
        if (language == 0 || language == 4 || language == 8 || language == 19)
            saveScreenshot(QStringLiteral("unrecognised_remote_%1").arg(language));
    }
}

}  // namespace
}  // namespace quorvel::testing
