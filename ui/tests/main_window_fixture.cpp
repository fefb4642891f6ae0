#include "ui/tests/main_window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>

#include "database/database_writer.h"
#include "simulator/sample_catalogue.h"
#include "simulator/sample_remotes.h"
#include "simulator/simulator_profile.h"
#include "ui/programming_panel.h"
#include "ui/results_table.h"
#include "ui/results_table_model.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

// Static, so the tests of a suite share one catalogue and one file instead of building them for
// each test.
Catalogue* MainWindowTest::catalogue_ = nullptr;
std::string* MainWindowTest::databaseFile_ = nullptr;

void MainWindowTest::SetUpTestSuite() {
    // The fixed seed gives the same models in every run, so tests can rely on what a search finds.
    catalogue_ = new Catalogue(makeSampleCatalogue({.models = 3000, .seed = 5}));
    const auto g1 = std::find_if(catalogue_->remotes.begin(), catalogue_->remotes.end(),
                                 [](const CatalogueRemote& r) { return r.remoteId == 0x47310104; });
    ASSERT_NE(g1, catalogue_->remotes.end());
    // The remotes with seven and eight keys are copies of the g1 sample with another id, name and
    // key list, for example "QR-7 Grand" with "KEY 1" to "KEY 7". The names are built from a
    // single digit, which holds for counts up to 9.
    for (const auto& [id, keys] : {std::pair{kSevenKeyRemote, 7}, std::pair{kEightKeyRemote, 8}}) {
        CatalogueRemote many = *g1;
        many.remoteId = id;
        many.name = u"QR-" + std::u16string(1, static_cast<char16_t>(u'0' + keys)) + u" Grand";
        many.keys.clear();
        for (int k = 1; k <= keys; ++k)
            many.keys.push_back(u"KEY " + std::u16string(1, static_cast<char16_t>(u'0' + k)));
        catalogue_->remotes.push_back(many);
    }
    // The process id keeps test programs running at the same time from writing to the same file.
    databaseFile_ = new std::string(
        (fs::temp_directory_path() / ("quorvel-ui-sample-" + std::to_string(::getpid()) + ".dat")).string());
    std::string detail;
    // Written after the extra remotes were added, so the database knows them too.
    ASSERT_EQ(DatabaseWriter().write(*catalogue_, *databaseFile_, detail), 0u) << detail;
}

void MainWindowTest::TearDownTestSuite() {
    // The file goes first, since its path is in the string deleted next.
    fs::remove(*databaseFile_);
    delete databaseFile_;
    delete catalogue_;
}

// The id has to be one that the catalogue contains.
const CatalogueRemote& MainWindowTest::remote(std::uint32_t remoteId) {
    const auto found = std::find_if(catalogue_->remotes.begin(), catalogue_->remotes.end(),
                                    [&](const CatalogueRemote& r) { return r.remoteId == remoteId; });
    return *found;
}

void MainWindowTest::open(const std::string& profile, const SimulatorFaults& faults, std::uint32_t remoteId,
                          bool realTimers) {
    window.reset();
    makeApp(profile, faults, remoteId);
    MainWindowServices services;
    services.timers = realTimers ? nullptr : &timers;
    services.showMessage = [this](QWidget*, const QString& text) { messages.push_back(text); };
    services.ask = [this](QWidget* parent, const Question& question, std::function<void()>& withdraw) {
        questions.push_back(question);
        if (realQuestions)
            return askProgramQuestion(parent, question, withdraw);
        return goAhead;
    };
    services.openAddress = [this](const QUrl& url) { opened.push_back(url); };
    services.ctrlHeld = [this] { return ctrl; };
    services.beep = [this] { ++beeps; };
    services.dumpPath = directory / std::to_string(opened_) / "qvl.bin";
    window = std::make_unique<MainWindow>(*app, skin, dialogs, services);
    window->show();
}

void MainWindowTest::makeApp(const std::string& profileName, const SimulatorFaults& faults,
                             std::uint32_t remoteId) {
    SimulatorProfile profile;
    ASSERT_TRUE(builtInProfile(profileName, profile)) << profileName;
    profile.faults = faults;
    // 0 keeps the id that the profile comes with.
    if (remoteId != 0)
        profile.g1.remoteId = remoteId;

    // Each window of a test has directories of its own.
    const fs::path root = directory / std::to_string(++opened_);
    AppEnvironment environment;
    environment.programDirectory = root / "program";
    environment.userDataDirectory = root / "user";
    environment.settingsFile = root / "settings.json";
    environment.procRoot = root / "proc";
    // Reports no system proxy, so the settings of the machine cannot affect a test.
    environment.systemProxy = [] { return std::optional<SystemProxySettings>(); };
    fs::create_directories(environment.programDirectory / "Data");
    // Each app gets its own copy of the database, and the shared file stays as it was written.
    fs::copy_file(*databaseFile_, environment.programDirectory / "Data" / "db.dat");

    // Window first, then app, since the window was built on the app.
    window.reset();
    app.reset();
    auto backend = std::make_unique<SimulatorBackend>(profile);
    // Taken before the backend moves into the app, which owns it from then on; the pointer is
    // valid only as long as that app lives.
    simulator = backend.get();
    app = std::make_unique<AppContext>(environment, std::move(backend));
    app->computeLocations();
    app->loadSettings();
    ASSERT_EQ(app->loadDatabase(), 0u);
}

void MainWindowTest::identify() {
    // If step 1 is not reached, the failure message names the step the window stopped in.
    ASSERT_TRUE(timers.runUntil([&] { return window->steps().currentStep() == 1; }))
        << "step " << window->steps().currentStep();
}

void MainWindowTest::finishRun() {
    ASSERT_TRUE(timers.runUntil([&] { return !window->panel().engine().running(); }));
}

void doubleClick(QWidget* widget, const QPoint& position) {
    // As the window system delivers it: press, release, double-click, release.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // buttons() tells what is held after the event, so a release reports none, while button()
        // still names the left one.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, position, widget->mapToGlobal(position), Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

void MainWindowTest::doubleClickRow(int row, int column) {
    auto& table = control<ResultsTable>("resultsTable");
    // visualRect gives coordinates of the viewport, so the events go there and not to the table
    // itself.
    doubleClick(table.viewport(), table.visualRect(table.model()->index(row, column)).center());
}

void MainWindowTest::clickRow(int row, int column) {
    auto& table = control<ResultsTable>("resultsTable");
    const QRect cell = table.visualRect(table.model()->index(row, column));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
}

int MainWindowTest::rowWithDocument(bool document) const {
    const ResultsTableModel& results = window->results();
    for (int row = 0; row < results.rowCount(); ++row) {
        if (results.rowAt(row)->hasKeyAssignment == document)
            return row;
    }
    // Marks the test as failed but lets it go on with row 0, because a function that returns a
    // value cannot use ASSERT.
    ADD_FAILURE() << "no result row " << (document ? "with" : "without") << " a key-assignment document";
    return 0;
}

int MainWindowTest::rowWithCutType() {
    const auto& table = control<ResultsTable>("resultsTable");
    const ResultsTableModel& results = window->results();
    const QFontMetrics metrics(table.font());
    for (int row = 0; row < results.rowCount(); ++row) {
        // A name counts as cut when it is wider than the column less 8 pixels: in a column of 80,
        // from 73 on.
        if (metrics.horizontalAdvance(results.index(row, 1).data().toString()) > table.columnWidth(1) - 8)
            return row;
    }
    ADD_FAILURE() << "no result row whose type name is cut";
    return 0;
}

std::vector<int> MainWindowTest::supportedRows(RemoteFamily family) const {
    const std::uint32_t key = family == RemoteFamily::g1 ? kSampleFamilyKeyG1 : kSampleFamilyKeyG2;
    std::vector<int> rows;
    const ResultsTableModel& results = window->results();
    for (int row = 0; row < results.rowCount(); ++row) {
        const std::uint32_t code = results.rowAt(row)->code;
        // A row counts when the catalogue lists its code for this family; the code alone is not
        // enough, as the family is compared as well.
        if (std::any_of(catalogue_->codes.begin(), catalogue_->codes.end(),
                        [&](const CatalogueCode& c) { return c.code == code && c.family == key; }))
            rows.push_back(row);
    }
    return rows;
}

std::vector<LogRecord> MainWindowTest::logRecords() const {
    const std::string bytes = readFile(app->locations.logPath);
    return decodeEventLog(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<LogRecord> MainWindowTest::logRecords(LogRecordKind kind) const {
    std::vector<LogRecord> records = logRecords();
    // Erasing keeps the remaining records in the order of the log, so tests can address them by
    // position.
    std::erase_if(records, [&](const LogRecord& r) { return r.kind != kind; });
    return records;
}

void MainWindowTest::saveScreenshot(const QString& name) {
    // Handles waiting events first, so that layout and painting are up to date in the picture.
    QCoreApplication::processEvents();
    // The namespace is needed: the member of the same name would hide the free function.
    testing::saveScreenshot(*window, name);
}

}  // namespace quorvel::testing
