/*
 * Drives the run, from network start to installer start, against a temporary directory that holds
 * the process list, program, data and settings. RecordingShell takes the place of the windows and
 * notes each request in steps, so a test checks the order by comparing lists. A test first sets up
 * the shell, the directory or installerKey and then calls run(), which builds a new AppContext
 * each time. Two tests do without run() and check AppContext directly.
 */
#include "context/application_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/installer_signature.h"
#include "core/tests/temp_directory.h"
#include "core/utf.h"
#include "database/database_errors.h"
#include "programmer/scripted_backend.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// Records what the sequence asked of the windows and the desktop.
class RecordingShell : public ApplicationShell {
  public:
    bool startNetwork() override {
        steps.push_back("network");
        return networkStarts;
    }
    void bringRunningCopyForward() override { steps.push_back("bring forward"); }
    void listenForLaterCopies() override { steps.push_back("listen"); }
    void showFixedMessage(std::u16string_view text) override { steps.push_back("message " + toUtf8(text)); }
    void runStartupWindow(AppContext& context) override {
        steps.push_back("startup");
        // Loads at once, without a delay, and keeps the code because runApplication itself does
        // not look at it.
        databaseResult = context.loadDatabase();
    }
    void runMainWindow(AppContext& context) override {
        steps.push_back("main");
        // Calling an empty std::function throws, and tests that need no user action leave it
        // unset.
        if (mainWindow)
            mainWindow(context);
    }
    void startProgram(const fs::path& program) override { steps.push_back("start " + program.string()); }

    bool networkStarts = true;
    std::function<void(AppContext&)> mainWindow;
    std::vector<std::string> steps;
    ErrorCode databaseResult = 0;
};

class ApplicationRunTest : public ::testing::Test {
  protected:
    ApplicationRunTest() {
        // A process list with one entry under the program's own name, which must not count as
        // another copy. The link's target need not exist, since creating a symlink does not check
        // it.
        fs::create_directories(directory / "proc" / "1");
        fs::create_symlink("/opt/quorvel/quorvel", directory / "proc" / "1" / "exe");
        fs::create_directories(directory / "program");
    }

    AppEnvironment environment() {
        AppEnvironment result;
        result.programDirectory = directory / "program";
        result.userDataDirectory = directory / "data" / "quorvel" / "Data";
        result.settingsFile = settingsFile();
        result.procRoot = directory / "proc";
        result.systemProxy = [] { return SystemProxySettings{1, u"proxy.example:3128"}; };
        result.installerKey = installerKey;
        return result;
    }

    RunOutcome run() {
        AppContext context(environment(), std::make_unique<ScriptedBackend>());
        const RunOutcome outcome = runApplication(context, shell);
        // The context ends with this function, so the paths are copied out for checks made
        // afterwards.
        locations = context.locations;
        return outcome;
    }

    fs::path settingsFile() const { return directory / "config" / "quorvel" / "settings.json"; }

    TempDirectory directory;
    RecordingShell shell;
    std::optional<SigningPublicKey> installerKey;
    FileLocations locations;
};

TEST_F(ApplicationRunTest, NetworkFailureShowsTheMessageAndSavesNothing) {
    shell.networkStarts = false;
    EXPECT_EQ(run(), RunOutcome::networkFailed);
    EXPECT_EQ(shell.steps,
              (std::vector<std::string>{"network", "message Windows sockets initialization failed."}));
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(ApplicationRunTest, SecondCopyEndsWithoutAnyWindow) {
    // A second entry that differs from the first in directory and letter case still counts as
    // another copy. The run ends before computeLocations, so neither the settings nor the data
    // directory comes into being.
    fs::create_directories(directory / "proc" / "2");
    fs::create_symlink("/home/u/QUORVEL", directory / "proc" / "2" / "exe");
    EXPECT_EQ(run(), RunOutcome::anotherInstance);
    EXPECT_EQ(shell.steps, (std::vector<std::string>{"network", "bring forward"}));
    EXPECT_FALSE(fs::exists(settingsFile()));
    EXPECT_FALSE(fs::exists(directory / "data"));
}

TEST_F(ApplicationRunTest, UnreadableProcessListLetsTheProgramGoOn) {
    fs::remove_all(directory / "proc");
    EXPECT_EQ(run(), RunOutcome::finished);
}

TEST_F(ApplicationRunTest, RunsTheWindowsWithLoadedSettingsAndSavesAfterwards) {
    // The raw string hands both backslashes to the JSON reader, which takes the pair as one. No
    // proxy is stored here, so the one from systemProxy has to fill in.
    writeFile(settingsFile(), R"({"Software\\Quorvel": {"Language": 1, "Prog": 4, "IgnoreChar": "/"}})");
    shell.mainWindow = [](AppContext& context) {
        EXPECT_EQ(context.settings.language, 1);
        EXPECT_EQ(toUtf8(context.texts.text(11)), "Annulla");  // the texts follow the setting
        EXPECT_EQ(context.settings.ignoreSet, u" -./");
        EXPECT_EQ(context.settings.useProxy, 1);  // first run: the system proxy
        EXPECT_EQ(&appContext(), &context);
        // Raises the stored 4 to 5 while the window is open; the reload below finds 5 only if the
        // save comes after the main window.
        context.settings.prog += 1;
    };
    EXPECT_EQ(run(), RunOutcome::finished);
    EXPECT_EQ(shell.steps, (std::vector<std::string>{"network", "listen", "startup", "main"}));
    // No db.dat anywhere: the load fails with the missing-file code and the program goes on.
    EXPECT_EQ(shell.databaseResult, kDatabaseOpenFailed);
    EXPECT_EQ(locations.dataDirectory, directory / "data" / "quorvel" / "Data");
    EXPECT_TRUE(fs::is_directory(locations.dataDirectory));

    AppContext reloaded(environment(), std::make_unique<ScriptedBackend>());
    // This proxy source gives nothing, so the host and port checked next come from the saved file,
    // where proxy.example:3128 was stored as two parts.
    reloaded.settings.load(reloaded.store, [] { return std::nullopt; });
    EXPECT_EQ(reloaded.settings.prog, 5);
    EXPECT_EQ(reloaded.settings.proxyServer, u"proxy.example");
    EXPECT_EQ(reloaded.settings.proxyPort, 3128);
}

TEST_F(ApplicationRunTest, DataBesideTheProgramIsUsedWhenItExists) {
    fs::create_directories(directory / "program" / "Data");
    EXPECT_EQ(run(), RunOutcome::finished);
    EXPECT_EQ(locations.logPath, directory / "program" / "Data" / "log.dat");
}

TEST_F(ApplicationRunTest, DeliveredInstallerStartsOnlyWhenItsSignatureVerifies) {
    SigningPublicKey key{};
    ASSERT_EQ(generateSigningKey(directory / "maker.key", key), kSuccess);
    installerKey = key;
    writeFile(directory / "unsigned.exe", "installer");
    ASSERT_EQ(signInstaller(directory / "maker.key", directory / "unsigned.exe", directory / "signed.exe"),
              kSuccess);
    std::string altered = readFile(directory / "signed.exe");
    // The first byte goes from i to X while the length stays the same, so a length check passes
    // and the signature has to catch the change.
    altered[0] = 'X';

    struct Case {
        const char* name;
        bool received;
        std::string installer;
        bool started;
    };
    const Case cases[] = {
        {"signed", true, readFile(directory / "signed.exe"), true},
        {"not received", false, readFile(directory / "signed.exe"), false},
        {"unsigned", true, "installer", false},
        {"altered", true, altered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.steps.clear();
        // The file is written in each case, so "not received" shows that even a validly signed
        // installer does not start without the flag.
        shell.mainWindow = [&](AppContext& context) {
            writeFile(context.locations.installerPath, c.installer);
            context.installerReceived = c.received;
        };
        EXPECT_EQ(run(), RunOutcome::finished);
        // run() fills locations, so the path is built after it. When nothing starts, the last step
        // is "main" and the comparison gives false.
        const std::string start = "start " + locations.installerPath.string();
        EXPECT_EQ(shell.steps.back() == start, c.started);
        EXPECT_TRUE(fs::exists(settingsFile()));
    }
}

TEST_F(ApplicationRunTest, UpdateEnvironmentIsBoundToTheContext) {
    SigningPublicKey key{};
    ASSERT_EQ(generateSigningKey(directory / "maker.key", key), kSuccess);
    installerKey = key;
    writeFile(directory / "setup.exe", "installer");
    ASSERT_EQ(signInstaller(directory / "maker.key", directory / "setup.exe", directory / "signed.exe"),
              kSuccess);

    AppContext context(environment(), std::make_unique<ScriptedBackend>());
    context.computeLocations();
    const UpdateEnvironment update = context.updateEnvironment();
    EXPECT_TRUE(update.acceptInstaller(directory / "signed.exe"));
    EXPECT_FALSE(update.acceptInstaller(directory / "setup.exe"));
    EXPECT_EQ(update.locations.installerPath, context.locations.installerPath);
    EXPECT_EQ(&update.log, &context.log);

    // The object is const, yet this assignment reaches the context because the member refers to
    // the context's own flag.
    update.installerReceived = true;
    EXPECT_TRUE(context.installerReceived);
    // Saves a changed copy and reads it back through a second store, so the value must have gone
    // through the file.
    Settings values = context.settings;
    values.id = 1234;
    update.saveSettings(values);
    EXPECT_EQ(SettingsStore(settingsFile()).openKey(Settings::kKeyPath)->integer("Id"), 1234);
    EXPECT_EQ(update.loadDatabase(context.locations.databasePath), kDatabaseOpenFailed);
}

TEST(AppContext, StartsWithTheInitialValues) {
    AppContext context(AppEnvironment{}, std::make_unique<ScriptedBackend>());
    EXPECT_EQ(context.identifiedKeyCount, 0u);
    EXPECT_EQ(context.deviceCodes, AppContext::emptyDeviceCodes());
    EXPECT_EQ(context.deviceCodes[7], -1);
    EXPECT_EQ(context.keyNames[0], u"");
    EXPECT_FALSE(context.installerReceived);
    EXPECT_FALSE(context.databaseReceived);
    EXPECT_EQ(context.messageWindow, nullptr);
    EXPECT_EQ(AppContext::kSearchDelay.count(), 500);
    EXPECT_EQ(context.lastProgrammerSerial, 0u);
    EXPECT_EQ(&appContext(), &context);
    {
        // The inner block also destroys the second context, so the check after it shows that
        // neither creating nor destroying one changes what appContext() returns.
        AppContext second(AppEnvironment{}, std::make_unique<ScriptedBackend>());
        EXPECT_EQ(&appContext(), &context);  // the first one stays the process's
    }
    EXPECT_EQ(&appContext(), &context);
}

}  // namespace
}  // namespace quorvel
