#include "ui/update_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <map>

#include "core/tests/failing_file_output.h"
#include "core/utf.h"
#include "database/code_database.h"
#include "ui/qt_text.h"
#include "ui/tests/windows_test_support.h"
#include "update/qt/tests/qt_exchange_support.h"
#include "update/qt/tests/update_test_server.h"
#include "update/tests/update_environment_fixture.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::concat;
using testing::fileRecord;
using testing::groupRecord;
using testing::ManualTimers;
using testing::readBytes;
using testing::UpdateTestServer;
using testing::words;
using State = UpdateExchange::State;

// Built from the range and not from a C string, so zero bytes in a body survive.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The length must be that of the body sent after it: a 40-byte body needs "Content-Length: 40". A
// larger value leaves the dialog waiting for the rest.
std::string head(std::size_t contentLength) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\nContent-Length: " +
           std::to_string(contentLength) + "\r\n\r\n";
}

// A settings-only response: the server assigns Id 99.
const std::string kSettingsBody = text(
    concat({groupRecord({{kInstallationIdTag, 99}, {kGroupEndTag, 1}}), words({kEndTag}), Bytes(16, 0)}));

class UpdateDialogTest : public testing::UpdateEnvironmentTest {
  protected:
    // Widgets need an application object before the first of them is made.
    UpdateDialogTest() { testing::widgetApplication(); }

    // The port is known only once a test's server exists, so the address is put together for each
    // run.
    static std::u16string urlOf(std::uint16_t port) {
        return fromUtf8("127.0.0.1:" + std::to_string(port) + "/Prod/Check.php");
    }

    // Opens the window and lets its start timer expire, then runs events until `until` holds.
    void openAndStart(std::uint16_t port, const std::function<bool()>& until) {
        // On a second call the new dialog is made before the old one is destroyed. It arms no
        // timer until show(), so closing the old exchange cannot disturb it.
        dialog = std::make_unique<UpdateDialog>(env, urlOf(port), nullptr, &timers);
        dialog->show();
        // Showing the dialog arms the start timer and nothing else; no status text appears until
        // that timer expires.
        ASSERT_EQ(timers.armed, (std::map<int, int>{{kStartTimerId, kStartDelayMs}}));
        EXPECT_TRUE(dialog->statusLine()->text().isEmpty());
        EXPECT_EQ(dialog->button()->text(), "Cancel");
        // Manual timers do not fire by themselves: the entry is removed and the exchange called,
        // as an expired one-shot timer would do.
        timers.kill(kStartTimerId);
        dialog->exchange().onTimer(kStartTimerId);
        ASSERT_TRUE(testing::processEventsUntil(until)) << dialog->statusLine()->text().toStdString();
    }

    bool ended() const {
        const State state = dialog->exchange().state();
        return state == State::Done || state == State::Failed || state == State::ReloadFailed ||
               state == State::SaveFailed;
    }

    QString status() const { return dialog->statusLine()->text(); }

    // Declared before the dialog and so destroyed after it, as the dialog's destructor still
    // closes an exchange that uses these timers.
    ManualTimers timers;
    std::unique_ptr<UpdateDialog> dialog;
};

TEST_F(UpdateDialogTest, SuccessfulUpdateEndsWithOk) {
    UpdateTestServer server({{head(kSettingsBody.size()) + kSettingsBody}});
    openAndStart(server.port(), [&] { return ended(); });
    EXPECT_EQ(dialog->windowTitle(), "Sw update");
    EXPECT_EQ(status(), "Update successfully");
    EXPECT_EQ(dialog->button()->text(), "Ok");
    EXPECT_TRUE(dialog->button()->isEnabled());
    EXPECT_EQ(dialog->progressBar()->value(), 100);
    // The id can only have come from the response, so the settings were really applied.
    EXPECT_EQ(settings.id, 99);
    testing::saveScreenshot(*dialog, "update_dialog_done");

    // Enter does nothing; the button closes.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->button(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(UpdateDialogTest, RefusedConnectionIsShownAndLoggedOnce) {
    std::uint16_t port;
    {
        // The server lives just long enough to give a port; once it is gone, a connection there is
        // refused.
        UpdateTestServer closed({});
        port = closed.port();
    }
    openAndStart(port, [&] { return ended(); });
    EXPECT_EQ(status(), "Server unreachable (6274d).\nCheck configuration.");
    EXPECT_EQ(dialog->button()->text(), "Cancel");
    EXPECT_TRUE(dialog->button()->isEnabled());
    // The whole file is compared, so a second record would fail the test. The third word is the
    // code shown in the status, 6274d.
    EXPECT_EQ(readBytes(locations.logPath), words({kUpdateErrorRecord, 1700000000, 0x6274D}));
    testing::saveScreenshot(*dialog, "update_dialog_failed");
}

TEST_F(UpdateDialogTest, SilentServerLeavesConnectedUntilTheUserCloses) {
    UpdateTestServer server({{}, true});
    // Waits for the idle timer, armed once the request is sent, since no answer will change the
    // state.
    openAndStart(server.port(), [&] { return timers.armed.contains(kIdleTimerId); });
    EXPECT_EQ(timers.armed[kIdleTimerId], kIdleAfterSendMs);
    EXPECT_EQ(status(), "Connected");
    testing::saveScreenshot(*dialog, "update_dialog_connected");

    timers.kill(kIdleTimerId);
    dialog->exchange().onTimer(kIdleTimerId);
    // The state changes, but the user sees the same text and button, and nothing is logged.
    EXPECT_EQ(dialog->exchange().state(), State::Stalled);
    EXPECT_EQ(status(), "Connected");
    EXPECT_EQ(dialog->button()->text(), "Cancel");
    EXPECT_TRUE(readBytes(locations.logPath).empty());
}

TEST_F(UpdateDialogTest, ClosingWhileReceivingAppliesNothing) {
    const std::string whole = head(kSettingsBody.size()) + kSettingsBody;
    // 0 is no key: it selects the click on the button, and the second pass uses Esc.
    for (const int key : {0, int{Qt::Key_Escape}}) {
        SCOPED_TRACE(key);
        // The header promises the full length but 20 bytes are held back: the 16 closing zeros and
        // 4 before them. The response can never be complete.
        UpdateTestServer server({{whole.substr(0, whole.size() - 20)}, true});
        openAndStart(server.port(), [&] { return dialog->exchange().state() == State::Receiving; });
        EXPECT_EQ(status(), "Receiving");
        EXPECT_EQ(timers.armed[kIdleTimerId], kIdleAfterPartMs);
        EXPECT_GT(dialog->progressBar()->value(), 0);
        testing::saveScreenshot(*dialog, "update_dialog_receiving");
        if (key == 0)
            QTest::mouseClick(dialog->button(), Qt::LeftButton);
        else
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        // Closing must also disarm the idle timer, or it would fire into a closed exchange.
        EXPECT_TRUE(timers.armed.empty());
        // The part received may already hold Id 99, yet nothing of it may reach the settings.
        EXPECT_EQ(settings.id, 0);
        EXPECT_TRUE(saved.empty());
    }
}

TEST_F(UpdateDialogTest, ReplacedDatabaseThatFailsToLoadKeepsCancel) {
    CodeDatabase database;
    ErrorCode loadResult = kSuccess;
    env.loadDatabase = [&](const std::filesystem::path& file) {
        const ErrorCode result = database.load(file.string());
        // Only the result for the received file is kept; a load of db.dat itself must not
        // overwrite the error the status is compared with.
        if (file != locations.databasePath)
            loadResult = result;
        return result;
    };
    const Bytes broken(64, 0x5A);
    const std::string body = text(concat({fileRecord(kDatabaseFileId, broken), words({kEndTag})}));
    UpdateTestServer server({{head(body.size()) + body}});
    openAndStart(server.port(), [&] { return ended(); });
    // The value starts as kSuccess, so this also proves that the received file was tried.
    ASSERT_NE(loadResult, kSuccess);
    EXPECT_EQ(dialog->exchange().state(), State::ReloadFailed);
    EXPECT_EQ(status(), toQString(texts.errorText(loadResult)));
    EXPECT_EQ(dialog->button()->text(), "Cancel");
    EXPECT_TRUE(dialog->button()->isEnabled());
    // The received file never took the place of db.dat (there was none).
    EXPECT_FALSE(std::filesystem::exists(locations.databasePath));
}

TEST_F(UpdateDialogTest, DatabaseThatCannotBeSavedKeepsCancel) {
    const testing::FailingFileOutput fullDisk(testing::WriteFault::noSpace, 0);
    env.fileOutput = &fullDisk;
    const std::string body = text(concat({fileRecord(kDatabaseFileId, Bytes(64, 0x5A)),
                                          groupRecord({{kInstallationIdTag, 99}}), words({kEndTag})}));
    UpdateTestServer server({{head(body.size()) + body}});
    openAndStart(server.port(), [&] { return ended(); });
    EXPECT_EQ(dialog->exchange().state(), State::SaveFailed);
    EXPECT_EQ(status(), "Data save error (40101).");
    EXPECT_EQ(dialog->button()->text(), "Cancel");
    EXPECT_TRUE(dialog->button()->isEnabled());
    EXPECT_EQ(dialog->progressBar()->value(), 100);
    EXPECT_EQ(settings.id, 99);
    EXPECT_FALSE(std::filesystem::exists(locations.databasePath));
    testing::saveScreenshot(*dialog, "update_dialog_save_error");
}

}  // namespace
}  // namespace quorvel
