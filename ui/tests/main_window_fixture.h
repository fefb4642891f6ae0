#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/tests/temp_directory.h"
#include "database/catalogue.h"
#include "simulator/sample_remotes.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_profile.h"
#include "ui/controls/tests/widget_test_support.h"
#include "ui/main_window.h"
#include "ui/main_window_dialogs.h"
#include "ui/skin/skin.h"
#include "ui/tests/virtual_window_timers.h"
#include "ui/tests/windows_test_support.h"
#include "update/event_log_reader.h"

namespace quorvel::testing {

// Remote models added to the sample catalogue: G1 remotes like the "g1" profile's, with seven and eight
// device keys.
inline constexpr std::uint32_t kSevenKeyRemote = 0x47310107;
inline constexpr std::uint32_t kEightKeyRemote = 0x47310108;

// The windows the main window opens, as a recorder: what each run does is up to the test.
class RecordingDialogs : public MainWindowDialogs {
  public:
    bool runConfiguration(QWidget*) override {
        ++configurationRuns;
        return configuration ? configuration() : false;
    }
    void runUpdate(QWidget*) override {
        ++updateRuns;
        if (update)
            update();
    }
    void runAbout(QWidget*) override { ++aboutRuns; }
    void showNextMessage(QWidget*) override { ++messageChecks; }

    std::function<bool()> configuration;
    std::function<void()> update;
    int configurationRuns = 0;
    int updateRuns = 0;
    int aboutRuns = 0;
    int messageChecks = 0;
};

// A double-click of the left mouse button at `position` of `widget`.
void doubleClick(QWidget* widget, const QPoint& position);

// A main window over the sample catalogue and a simulated programmer with a remote in front of it, its
// timers on a virtual clock, its message boxes, opened addresses and beeps recorded.
class MainWindowTest : public WidgetTest {
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Opens the window with the remote of a built-in simulator profile in front of the programmer; a
    // non-zero `remoteId` makes the G1 remote report that id instead. With `realTimers` the window runs
    // precise Qt timers on the event loop.
    void open(const std::string& profile, const SimulatorFaults& faults = {}, std::uint32_t remoteId = 0,
              bool realTimers = false);
    // The AppContext open() gives the window, without the window.
    void makeApp(const std::string& profile, const SimulatorFaults& faults = {}, std::uint32_t remoteId = 0);
    // Runs the identification of step 0 to its end; the window is then in step 1.
    void identify();
    // Runs the panel's run until it reports.
    void finishRun();

    template <class T>
    T& control(const QString& name) {
        T* found = window->findChild<T*>(name);
        if (!found)
            ADD_FAILURE() << "no control " << name.toStdString();
        return *found;
    }
    // Double-clicks a row of the results table (0 is the first result) in a column.
    void doubleClickRow(int row, int column);
    void clickRow(int row, int column);
    // The first result row whose model has (or has not) a key-assignment document.
    int rowWithDocument(bool document) const;
    // The first result row whose type name the type column, the narrowest with text, cuts.
    int rowWithCutType();
    // The result rows whose models the remote family can take.
    std::vector<int> supportedRows(RemoteFamily family) const;

    std::vector<LogRecord> logRecords() const;
    std::vector<LogRecord> logRecords(LogRecordKind kind) const;
    // Writes the window's picture into the build tree, for review.
    void saveScreenshot(const QString& name);

    static const Catalogue& catalogue() { return *catalogue_; }
    // The catalogue's remote model reporting `remoteId`.
    static const CatalogueRemote& remote(std::uint32_t remoteId);

    TempDirectory directory;
    Skin skin;
    VirtualWindowTimers timers;
    RecordingDialogs dialogs;
    std::vector<QString> messages;
    std::vector<QUrl> opened;
    bool ctrl = false;
    int beeps = 0;
    // The questions asked, and the answer every one gets, or the program's own box when realQuestions.
    std::vector<Question> questions;
    bool goAhead = false;
    bool realQuestions = false;
    std::unique_ptr<AppContext> app;
    // The programmer in front of the window's AppContext.
    SimulatorBackend* simulator = nullptr;
    std::unique_ptr<MainWindow> window;

  private:
    int opened_ = 0;
    static Catalogue* catalogue_;
    static std::string* databaseFile_;
};

}  // namespace quorvel::testing
