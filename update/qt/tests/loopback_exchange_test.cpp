/*
 * Runs whole update exchanges over real loopback connections to a scripted server, then checks the
 * end state, the result code, the settings and the files on disk. Most tests go through the
 * fixture's runExchange. The trickling test builds its own exchange on a virtual clock, so that
 * ten minutes of waiting need not pass. The shared response body sets the installation id to 99,
 * which is how the tests see that a response was applied.
 */
#include <gtest/gtest.h>

#include "core/utf.h"
#include "update/qt/tests/qt_exchange_support.h"
#include "update/qt/tests/update_test_server.h"
#include "update/update_errors.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::concat;
using testing::groupRecord;
using testing::readBytes;
using testing::UpdateTestServer;
using testing::words;
using State = UpdateExchange::State;

// Built from a range, so zero bytes inside a binary body do not end the string.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A settings-only response body of 44 bytes.
const std::string kBody = text(
    concat({groupRecord({{kInstallationIdTag, 99}, {kGroupEndTag, 1}}), words({kEndTag}), Bytes(16, 0)}));

// The name of the length header is a parameter so that a script can send it in another case.
std::string head(std::size_t contentLength, std::string_view lengthName = "Content-Length") {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\n" +
           std::string(lengthName) + ": " + std::to_string(contentLength) + "\r\n\r\n";
}

class LoopbackExchangeTest : public testing::QtExchangeTest {
  protected:
    std::u16string urlOf(const UpdateTestServer& server) {
        return fromUtf8("127.0.0.1:" + std::to_string(server.port()) + "/Prod/Check.php");
    }
};

TEST_F(LoopbackExchangeTest, ServerReceivesTheWholeRequest) {
    log.start(4, 0x05010002, 9);
    // Sent in the request as id 4, then replaced by the 99 of the response; both ends are checked
    // below.
    settings.id = 4;
    UpdateTestServer server({{head(kBody.size()) + kBody}});
    runExchange(urlOf(server));
    ASSERT_EQ(exchange->state(), State::Done) << toUtf8(exchange->status());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string port = std::to_string(server.port());
    EXPECT_TRUE(requests[0].head.starts_with("POST http://127.0.0.1:" + port +
                                             "/Prod/Check.php HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                             "\r\nUser Agent: VaZidud 1.7\r\n"))
        << requests[0].head;
    // The length stands blank-padded in 8 characters on the last line of the head.
    const std::string& requestHead = requests[0].head;
    const std::string lengthLine = "\r\nContent-Length: ";
    // Keeps the offsets below from wrapping on a short head: 18 characters of line start, 8 of
    // length and 4 for the two line ends.
    ASSERT_GT(requestHead.size(), lengthLine.size() + 12);
    // Counted from the end: the 4 characters of the two line ends, then the 8 of the padded
    // length.
    const std::size_t lengthAt = requestHead.size() - 4 - 8;
    EXPECT_EQ(requestHead.substr(lengthAt - lengthLine.size(), lengthLine.size()), lengthLine);
    // stoul skips the leading blanks of the padded field.
    EXPECT_EQ(std::stoul(requestHead.substr(lengthAt, 8)), requests[0].body.size());
    Bytes request;
    ASSERT_TRUE(testing::unpackRequest(requests[0].body, request));
    EXPECT_EQ(readWord(request.data() + 52), 4u);
    // One start record of 20 bytes and the end tag of 4. In the raw request they begin at byte 88
    // and are followed by 4 more bytes, which the comparison leaves out.
    const Bytes logBytes = concat({words({kStartRecord, 1700000000, 4, 0x05010002, 9}), words({kLogEndTag})});
    EXPECT_EQ(Bytes(request.begin() + 88, request.end() - 4), logBytes);
    EXPECT_EQ(settings.id, 99);
}

TEST_F(LoopbackExchangeTest, LargeRequestGoesOutInManySends) {
    // Bytes that do not compress, so the posted body is many times the adapter's send window.
    Bytes logBytes(3 * 1024 * 1024);
    // A fixed seed gives the same bytes on every run. The top byte of the state is used because
    // the low bits of such a generator repeat after short periods.
    std::uint32_t state = 12345;
    for (auto& byte : logBytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    // These bytes are no valid records; the log is sent as it stands, without being decoded.
    testing::writeBytes(locations.logPath, logBytes);
    UpdateTestServer server({{head(kBody.size()) + kBody}});
    runExchange(urlOf(server));
    ASSERT_EQ(exchange->state(), State::Done) << toUtf8(exchange->status());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // 40 windows of 64 KiB are 2,621,440 bytes, less than the 3,145,728 of the log. As one send
    // takes at most a window, a body above this bound needs more than 40 sends.
    EXPECT_GT(requests[0].body.size(), 40 * static_cast<std::size_t>(QtUpdateSocket::kSendWindow));
    Bytes request;
    ASSERT_TRUE(testing::unpackRequest(requests[0].body, request));
    // Compares only the log's own length; the end tag and the closing bytes follow it.
    EXPECT_TRUE(std::equal(logBytes.begin(), logBytes.end(), request.begin() + 88));
}

TEST_F(LoopbackExchangeTest, LargeDatabaseArrivesInManyReadsAndIsWritten) {
    Bytes database(2 * 1024 * 1024);
    // The product is formed before the shift, and the cast keeps bits 13 to 20 of it. The changing
    // pattern makes lost or swapped parts show in the comparison.
    for (std::size_t i = 0; i < database.size(); ++i)
        database[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    const Bytes body = concat({testing::fileRecord(kDatabaseFileId, database), words({kEndTag})});
    UpdateTestServer server({{head(body.size()) + text(body)}});
    int progressReports = 0;
    // Adds 1 for each report made while receiving and 0 for the others.
    runExchange(urlOf(server), [&] { progressReports += exchange->state() == State::Receiving; });
    ASSERT_EQ(exchange->state(), State::Done) << toUtf8(exchange->status());
    EXPECT_GT(progressReports, 0);
    EXPECT_EQ(exchange->bodyLength(), body.size());
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_EQ(readBytes(locations.databasePath), database);
}

// One scripted response, cut into the pieces the server sends, and the expected outcome. The body
// length is compared only for exchanges that end as Done, so failing cases carry 0.
struct ScriptCase {
    const char* name;
    std::vector<std::string> pieces;
    State state;
    ErrorCode result;
    std::uint32_t bodyLength;
};

class ScriptedResponseTest : public LoopbackExchangeTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptedResponseTest, EndsAsExpected) {
    // Log and database get contents beforehand, so that an unwanted change to either shows. No
    // script carries a database, so its three bytes must survive success and failure alike.
    log.start(1, 2, 3);
    testing::writeBytes(locations.databasePath, {1, 2, 3});
    const Bytes logBefore = readBytes(locations.logPath);
    UpdateTestServer server({GetParam().pieces});
    runExchange(urlOf(server));
    EXPECT_EQ(exchange->state(), GetParam().state) << toUtf8(exchange->status());
    EXPECT_EQ(exchange->result(), GetParam().result);
    EXPECT_EQ(readBytes(locations.databasePath), (Bytes{1, 2, 3}));
    // A success applies the id and leaves the log untouched. A failure keeps the id at 0 and adds
    // exactly one 12-byte record with the result code behind the old log.
    if (GetParam().state == State::Done) {
        EXPECT_EQ(exchange->bodyLength(), GetParam().bodyLength);
        EXPECT_EQ(settings.id, 99);
        EXPECT_EQ(readBytes(locations.logPath), logBefore);
    } else {
        EXPECT_EQ(settings.id, 0);
        EXPECT_EQ(readBytes(locations.logPath),
                  concat({logBefore, words({kUpdateErrorRecord, 1700000000, GetParam().result})}));
    }
}

// Built from kBody during static initialization, so it must stay below it in this file.
const std::string kHead = head(kBody.size());

// The splits cut the same response at awkward places, such as 2 bytes into a 4-byte word, and must
// all give 44 bytes. The length reported is what arrived, not what was announced: announcing 40 or
// 32 still gives 44. An announced 32 is the lowest accepted here, as 31 fails. A refused status or
// return code is added to 0x70000, so 404 (0x194) gives 0x70194 and return code 5 gives 0x70005,
// while 407 has a code of its own.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedResponseTest,
    ::testing::Values(
        ScriptCase{"Whole", {kHead + kBody}, State::Done, 0, 44},
        ScriptCase{
            "HeadSplitInsideALine", {kHead.substr(0, 20), kHead.substr(20) + kBody}, State::Done, 0, 44},
        ScriptCase{"HeadSplitBeforeEmptyLine",
                   {kHead.substr(0, kHead.size() - 2), "\r\n" + kBody},
                   State::Done,
                   0,
                   44},
        ScriptCase{"SplitAtTheBody", {kHead, kBody}, State::Done, 0, 44},
        ScriptCase{"BodyInThreeParts",
                   {kHead + kBody.substr(0, 1), kBody.substr(1, 30), kBody.substr(31)},
                   State::Done,
                   0,
                   44},
        ScriptCase{"BodySplitInsideAWord", {kHead + kBody.substr(0, 6), kBody.substr(6)}, State::Done, 0, 44},
        ScriptCase{"BodyLargerThanAnnounced",
                   {head(40) + kBody.substr(0, 20), kBody.substr(20)},
                   State::Done,
                   0,
                   44},
        ScriptCase{"Length32", {head(32) + kBody}, State::Done, 0, 44},
        ScriptCase{"Length31", {head(31) + kBody}, State::Failed, 0x703F5, 0},
        ScriptCase{
            "Status404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, State::Failed, 0x70194, 0},
        ScriptCase{
            "Status407", {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, State::Failed, 0x90001, 0},
        ScriptCase{"ReturnCode5", {"HTTP/1.1 200 OK\r\nReturnCode: 5\r\n\r\n"}, State::Failed, 0x70005, 0},
        ScriptCase{
            "LowerCaseLengthName", {head(kBody.size(), "content-length") + kBody}, State::Failed, 0x703EA, 0},
        ScriptCase{"NotHttp1", {"HTTP/2 200\r\n\r\n"}, State::Failed, 0x703EB, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopbackExchangeTest, SilentServerIsClosedByTheIdleTimer) {
    silent = true;
    // A script without pieces: the server accepts the request and sends nothing back.
    UpdateTestServer server({{}, true});
    runExchange(urlOf(server));
    ASSERT_EQ(exchange->state(), State::Sent);
    EXPECT_EQ(toUtf8(exchange->status()), "Connected");
    EXPECT_EQ(timers.armed.at(kIdleTimerId), kIdleAfterSendMs);
    // The expiry is played by hand. The timer is disarmed first, since a one-shot timer is no
    // longer armed when it fires.
    timers.kill(kIdleTimerId);
    exchange->onTimer(kIdleTimerId);
    EXPECT_EQ(exchange->state(), State::Stalled);
    // The status line keeps its last text; the reason for the stall is given separately.
    EXPECT_EQ(toUtf8(exchange->status()), "Connected");
    EXPECT_EQ(toUtf8(exchange->stallText()), "Connected: the server did not answer within 45 s.");
    // A stall is not logged, unlike a refused connection: the log file was never created.
    EXPECT_FALSE(std::filesystem::exists(locations.logPath));
}

// One-shot timers on a clock the test moves: each expires once the clock passes its deadline.
class VirtualClockTimers : public UpdateTimers {
  public:
    void arm(int timerId, int milliseconds) override { deadlines[timerId] = now + milliseconds; }
    void kill(int timerId) override { deadlines.erase(timerId); }
    // Fires what falls due in the span in order of deadline, including timers armed on the way. If
    // a handler arms 20 ms anew each time, advancing from 0 by 50 fires it at 20 and 40 and ends
    // at 50.
    void advance(int milliseconds, UpdateExchange& exchange) {
        const long long until = now + milliseconds;
        for (;;) {
            const auto next =
                std::min_element(deadlines.begin(), deadlines.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            // A deadline exactly at the end of the span still fires; the time limit test relies on
            // this.
            if (next == deadlines.end() || next->second > until)
                break;
            // The clock stands at the deadline while the handler runs, so new armings count from
            // there.
            now = next->second;
            const int timerId = next->first;
            // Removed before the call, because the handler may arm the same id again and that
            // entry must stay. The id is copied first, as erasing invalidates the iterator.
            deadlines.erase(next);
            exchange.onTimer(timerId);
        }
        now = until;
    }
    long long now = 0;
    std::map<int, long long> deadlines;
};

// A server that sends one byte every 5 s restarts the idle timer with each; only the time limit ends it.
TEST_F(LoopbackExchangeTest, TricklingServerEndsAtTheTimeLimit) {
    std::vector<std::string> pieces{head(1000)};
    // The head and 199 single bytes: far fewer than the 1000 announced, so the body is never
    // whole, but more than the time limit lets through.
    pieces.resize(200, std::string(1, '\0'));
    UpdateTestServer server({pieces, false, true});
    VirtualClockTimers clock;
    UpdateExchange trickled(env, socket, clock, urlOf(server));
    trickled.setTimeLimit(600'000);
    int parts = 0;
    trickled.setListener([&] { parts += trickled.state() == State::Receiving ? 1 : 0; });
    trickled.open();
    clock.advance(kStartDelayMs, trickled);
    while (!testing::finished(trickled.state())) {
        // Parts arrive only while events run, so none can slip in between this reading and the
        // wait below.
        const int seen = parts;
        ASSERT_TRUE(
            testing::runEventsUntil([&] { return parts > seen || testing::finished(trickled.state()); }));
        // The clock moves only after a part has arrived, so the speed of the machine does not
        // affect the count.
        clock.advance(5000, trickled);
        server.release();
    }
    EXPECT_EQ(trickled.state(), State::Stalled);
    EXPECT_EQ(trickled.stalledIn(), State::Receiving);
    EXPECT_TRUE(trickled.overLimit());
    EXPECT_EQ(trickled.waitedMs(), 600'000);
    // The limit is reached 600,000 ms after the start delay: 120 steps of 5000 ms, with one part
    // before each step.
    EXPECT_EQ(clock.now, kStartDelayMs + 600'000);
    // The head and then one byte a part, 5 s apart.
    EXPECT_EQ(parts, 120);
    EXPECT_EQ(toUtf8(trickled.status()), "Receiving");
    EXPECT_EQ(toUtf8(trickled.stallText()), "Receiving: the answer did not arrive whole within 600 s.");
    // Neither the idle timer nor the time limit may stay armed after the end.
    EXPECT_TRUE(clock.deadlines.empty());
}

TEST_F(LoopbackExchangeTest, RefusedConnectionIsReportedAndLogged) {
    std::uint16_t port;
    {
        // The server lives only in this block: it supplies a port number on which nothing listens
        // any more when the exchange connects.
        UpdateTestServer closed({});
        port = closed.port();
    }
    runExchange(fromUtf8("127.0.0.1:" + std::to_string(port) + "/Prod/Check.php"));
    EXPECT_EQ(exchange->state(), State::Failed);
    EXPECT_EQ(exchange->result(), 0x6274Du);
    EXPECT_EQ(toUtf8(exchange->status()), "Server unreachable (6274d).\nCheck configuration.");
    // The whole file is this one record, so the failure itself created the log.
    EXPECT_EQ(readBytes(locations.logPath), words({kUpdateErrorRecord, 1700000000, 0x6274D}));
}

TEST_F(LoopbackExchangeTest, HostNameReachesAnIpv4OnlyServer) {
    UpdateTestServer server({{head(kBody.size()) + kBody}});
    // The name may resolve to an IPv6 address as well; the socket picks the first IPv4 one.
    runExchange(fromUtf8("localhost:" + std::to_string(server.port()) + "/Prod/Check.php"));
    EXPECT_EQ(exchange->state(), State::Done) << toUtf8(exchange->status());
}

TEST_F(LoopbackExchangeTest, NameThatDoesNotResolveFailsTheStart) {
    // The top-level name "invalid" is reserved and never resolves, so the lookup fails before any
    // connection is tried.
    runExchange(u"no-such-host.invalid/Prod/Check.php");
    EXPECT_EQ(exchange->state(), State::Failed);
    EXPECT_EQ(exchange->result(), kCategoryAccessResponse + kSocketHostNotFound);
    // A failed start leaves no record, in contrast to a connection that was tried and refused.
    EXPECT_FALSE(std::filesystem::exists(locations.logPath));
}

}  // namespace
}  // namespace quorvel
