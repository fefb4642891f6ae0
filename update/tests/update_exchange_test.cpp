#include "update/update_exchange.h"

#include <gtest/gtest.h>

#include <map>

#include "core/tests/failing_file_output.h"
#include "core/utf.h"
#include "update/tests/update_environment_fixture.h"
#include "update/update_errors.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::concat;
using testing::fileRecord;
using testing::groupRecord;
using testing::readBytes;
using testing::responseHead;
using testing::words;
using State = UpdateExchange::State;

// Timers on a virtual clock: they expire only when the test says so.
class FakeTimers : public UpdateTimers {
  public:
    // Arming an id again replaces its interval, so the map shows the latest one for each timer.
    void arm(int timerId, int milliseconds) override { armed[timerId] = milliseconds; }
    void kill(int timerId) override { armed.erase(timerId); }
    // Firing leaves the timer armed, as with a repeating timer, so the exchange has to kill it
    // itself; the checks for an empty map depend on this. A timer that is not armed does not fire,
    // and the result is then false.
    bool fire(UpdateExchange& exchange, int timerId) {
        if (!armed.contains(timerId))
            return false;
        exchange.onTimer(timerId);
        return true;
    }
    std::map<int, int> armed;
};

class UpdateExchangeTest : public testing::UpdateEnvironmentTest {
  protected:
    std::string status() const { return toUtf8(exchange.status()); }
    // The map must hold the start timer and nothing else, so a second exchange in the same test
    // also proves that the first left no timer behind.
    void startExchange() {
        exchange.open();
        ASSERT_EQ(timers.armed, (std::map<int, int>{{kStartTimerId, 100}}));
        ASSERT_TRUE(timers.fire(exchange, kStartTimerId));
        ASSERT_EQ(exchange.state(), State::Connecting);
        ASSERT_EQ(status(), "Connecting");
    }
    void startAndSend() {
        startExchange();
        socket.connect();
        ASSERT_EQ(exchange.state(), State::Sent);
    }
    // Head and body arrive in one piece, and the head announces the true body size, so the
    // exchange finishes within this call.
    void respond(const Bytes& body) { socket.deliver(concat({bytesOf(responseHead(body.size())), body})); }

    testing::FakeSocket socket;
    FakeTimers timers;
    // Declared last, because it is given the socket and timers above as well as the environment of
    // the base class.
    UpdateExchange exchange{env, socket, timers, u"update.example/Prod/Check.php"};
};

TEST_F(UpdateExchangeTest, SendsTheRequestBuiltFromTheSettings) {
    settings.id = 12;
    settings.prog = 3;
    settings.language = 5;
    startExchange();
    EXPECT_EQ(socket.host(), "update.example");
    socket.connect();
    const std::string sent(socket.sent.begin(), socket.sent.end());
    // The first empty line ends the HTTP head, so the search starts at a field of the part head to
    // find the second one. The gzip data begins right after it and ends 18 bytes before the end,
    // where the closing boundary starts.
    const std::size_t gzip = sent.find("\r\n\r\n", sent.find("Content-Transfer-Encoding")) + 4;
    Bytes request;
    ASSERT_TRUE(testing::gunzip(socket.sent.data() + gzip, sent.size() - 18 - gzip, request));
    ASSERT_EQ(request.size(), 96u);
    // The offsets are fixed positions in the 96-byte request, so a record added or moved ahead of
    // them breaks these checks.
    EXPECT_EQ(readWord(request.data() + 44), databaseDate);
    EXPECT_EQ(readWord(request.data() + 52), 12u);
    EXPECT_EQ(readWord(request.data() + 60), 3u);
    EXPECT_EQ(readWord(request.data() + 68), 5u);
    EXPECT_EQ(readWord(request.data() + 28), 0x05010002u);
}

// Running out of time is not treated as an error: the status text stays as it was, no log is
// written, and only the state, the closed socket and the killed timer show the end.
TEST_F(UpdateExchangeTest, SilentServerLeavesConnectedUntilTheIdleTimerCloses) {
    startAndSend();
    EXPECT_EQ(status(), "Connected");
    EXPECT_EQ(timers.armed, (std::map<int, int>{{kIdleTimerId, 45000}}));
    ASSERT_TRUE(timers.fire(exchange, kIdleTimerId));
    EXPECT_EQ(exchange.state(), State::Stalled);
    EXPECT_EQ(status(), "Connected");
    EXPECT_EQ(exchange.buttonText(), kTextCancel);
    EXPECT_FALSE(socket.isOpen());
    EXPECT_TRUE(timers.armed.empty());
    EXPECT_FALSE(std::filesystem::exists(locations.logPath));
}

// The first data shortens the wait from 45 to 15 seconds. With 50 of 200 bytes the progress is 25.
TEST_F(UpdateExchangeTest, EachPartRearmsTheIdleTimerForFifteenSeconds) {
    startAndSend();
    socket.deliver(concat({bytesOf(responseHead(200)), Bytes(50, 0)}));
    EXPECT_EQ(exchange.state(), State::Receiving);
    EXPECT_EQ(status(), "Receiving");
    EXPECT_EQ(exchange.progress(), 25);
    EXPECT_EQ(timers.armed, (std::map<int, int>{{kIdleTimerId, 15000}}));
    ASSERT_TRUE(timers.fire(exchange, kIdleTimerId));
    EXPECT_EQ(exchange.state(), State::Stalled);
    EXPECT_EQ(status(), "Receiving");
}

TEST_F(UpdateExchangeTest, RefusedConnectionShowsTheErrorAndLogsIt) {
    startExchange();
    socket.connect(kSocketConnectionRefused);
    EXPECT_EQ(exchange.state(), State::Failed);
    EXPECT_EQ(exchange.result(), 0x6274Du);
    EXPECT_EQ(status(), "Server unreachable (6274d).\nCheck configuration.");
    EXPECT_TRUE(exchange.buttonEnabled());
    EXPECT_EQ(exchange.buttonText(), kTextCancel);
    EXPECT_TRUE(timers.armed.empty());
    // One log record is three words: the record kind, the time from the fixture's fixed clock and
    // the error code.
    EXPECT_EQ(readBytes(locations.logPath), words({kUpdateErrorRecord, 1700000000, 0x6274D}));
}

// Unlike a connection refused later, an error returned directly by the start is shown but leaves
// no log file.
TEST_F(UpdateExchangeTest, FailedStartShowsTheErrorAndLogsNothing) {
    socket.openResult = kSocketHostNotFound;
    exchange.open();
    timers.fire(exchange, kStartTimerId);
    EXPECT_EQ(exchange.state(), State::Failed);
    EXPECT_EQ(exchange.result(), kCategoryAccessResponse + 11001);
    EXPECT_EQ(status(), toUtf8(texts.errorText(kCategoryAccessResponse + 11001)));
    EXPECT_FALSE(std::filesystem::exists(locations.logPath));
}

TEST_F(UpdateExchangeTest, SettingsOnlyResponseEndsSuccessfully) {
    int changes = 0;
    exchange.setListener([&] { ++changes; });
    startAndSend();
    // The group takes 24 bytes and the end tag 4. The eight zeros lift the body from 28 to 36
    // bytes, above the 32 a response must announce, and are not read because they follow the end
    // tag.
    respond(
        concat({groupRecord({{kInstallationIdTag, 99}, {kGroupEndTag, 1}}), words({kEndTag}), Bytes(8, 0)}));
    EXPECT_EQ(exchange.state(), State::Done);
    EXPECT_EQ(status(), "Update successfully");
    EXPECT_EQ(exchange.buttonText(), kTextOk);
    EXPECT_TRUE(exchange.buttonEnabled());
    EXPECT_EQ(exchange.progress(), 100);
    EXPECT_EQ(exchange.bodyLength(), 36u);
    EXPECT_EQ(settings.id, 99);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(timers.armed.empty());
    EXPECT_GT(changes, 3);
}

TEST_F(UpdateExchangeTest, ReceivedDatabaseIsLoaded) {
    // Set beforehand to show that a new exchange clears the flag when its response holds no
    // database.
    databaseReceived = true;
    startAndSend();
    respond(concat({groupRecord({{kGroupEndTag, 1}}), words({kEndTag}), Bytes(20, 0)}));
    EXPECT_FALSE(databaseReceived);
    EXPECT_TRUE(loaded.empty());

    // The same object can be opened again after it is done, and this time the response does carry
    // a database.
    startAndSend();
    respond(concat({fileRecord(kDatabaseFileId, Bytes(40, 0xD8)), words({kEndTag})}));
    EXPECT_EQ(loaded, std::vector<Bytes>{Bytes(40, 0xD8)});
    EXPECT_EQ(exchange.state(), State::Done);
    EXPECT_TRUE(databaseReceived);
    EXPECT_EQ(readBytes(locations.databasePath), Bytes(40, 0xD8));
}

// A file that cannot be written ends in its save error, the rest of the response applied; an installer
// refused for its signature was written, and the update succeeded.
TEST_F(UpdateExchangeTest, FileThatCannotBeWrittenEndsInItsSaveError) {
    const testing::FailingFileOutput fullDisk(testing::WriteFault::noSpace, 0);
    struct Case {
        std::uint16_t fileId;
        Bytes data;
        const FileOutput* output;
        State state;
        std::string status;
    };
    const Case cases[] = {
        {kDatabaseFileId, Bytes(40, 0xD8), &fullDisk, State::SaveFailed, "Data save error (40101)."},
        {kInstallerFileId, Bytes(40, 'S'), &fullDisk, State::SaveFailed, "Data save error (40101)."},
        {kInstallerFileId, Bytes(40, 'X'), &FileOutput::system(), State::Done, "Update successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " " + std::to_string(c.fileId));
        testing::writeBytes(locations.databasePath, {1, 2, 3});
        log.start(1, 2, 3);
        settings = Settings{};
        saved.clear();
        env.fileOutput = c.output;
        startAndSend();
        respond(
            concat({fileRecord(c.fileId, c.data),
                    groupRecord({{kProgrammingCountTag, 6}, {kInstallationIdTag, 42}, {kDeleteLogTag, 3}}),
                    words({kEndTag})}));
        EXPECT_EQ(exchange.state(), c.state);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(exchange.buttonText(), c.state == State::Done ? kTextOk : kTextCancel);
        EXPECT_TRUE(exchange.buttonEnabled());
        EXPECT_FALSE(databaseReceived);
        EXPECT_FALSE(installerReceived);
        EXPECT_TRUE(loaded.empty());
        EXPECT_EQ(readBytes(locations.databasePath), (Bytes{1, 2, 3}));
        EXPECT_FALSE(std::filesystem::exists(locations.installerPath));
        // What the server committed stands.
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].id, 42);
        EXPECT_EQ(saved[0].prog, 6);
        EXPECT_EQ(readBytes(locations.logPath), words({kLogDeletedRecord, 1700000000, 42, 3}));
    }
}

// Here the transfer succeeds and only the load fails, so the exchange ends in a state separate
// from Failed and shows the loader's code.
TEST_F(UpdateExchangeTest, DatabaseThatFailsToLoadShowsTheLoadError) {
    startAndSend();
    respond(concat({fileRecord(kDatabaseFileId, Bytes(40, 'X')), words({kEndTag})}));
    EXPECT_EQ(exchange.state(), State::ReloadFailed);
    EXPECT_EQ(exchange.result(), 0x20006u);
    EXPECT_EQ(status(), "Bad data file (20006).\nReinstall the program.");
    EXPECT_EQ(exchange.buttonText(), kTextCancel);
    EXPECT_TRUE(exchange.buttonEnabled());
}

TEST_F(UpdateExchangeTest, ClosingWhileReceivingAppliesNothing) {
    startAndSend();
    const Bytes body =
        concat({groupRecord({{kInstallationIdTag, 99}}), fileRecord(kDatabaseFileId, Bytes(40, 1))});
    // The first 30 body bytes cover the whole 16-byte settings group and part of the file record.
    // The installation id still stays 0, because records are applied only when the body is
    // complete.
    socket.deliver(concat({bytesOf(responseHead(body.size())), Bytes(body.begin(), body.begin() + 30)}));
    ASSERT_EQ(exchange.state(), State::Receiving);
    exchange.close();
    EXPECT_FALSE(socket.isOpen());
    EXPECT_TRUE(timers.armed.empty());
    EXPECT_EQ(settings.id, 0);
    EXPECT_FALSE(std::filesystem::exists(locations.databasePath));
}

TEST_F(UpdateExchangeTest, FailedResponseLeavesDatabaseAndLogUntouched) {
    testing::writeBytes(locations.databasePath, {1, 2, 3});
    log.start(1, 2, 3);
    const Bytes logBefore = readBytes(locations.logPath);
    startAndSend();
    socket.deliver(bytesOf("HTTP/1.1 500 Internal Server Error\r\n\r\n"));
    EXPECT_EQ(exchange.state(), State::Failed);
    // Status 500 is 0x1F4, added to 0x70000.
    EXPECT_EQ(exchange.result(), 0x701F4u);
    EXPECT_EQ(readBytes(locations.databasePath), (Bytes{1, 2, 3}));
    // The error record is appended, so the earlier log content must still stand in front of it.
    EXPECT_EQ(readBytes(locations.logPath),
              concat({logBefore, words({kUpdateErrorRecord, 1700000000, 0x701F4})}));
}

}  // namespace
}  // namespace quorvel
