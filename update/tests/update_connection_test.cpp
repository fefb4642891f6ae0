/*
 * Drives UpdateConnection through one HTTP exchange at a time, with a fake socket in place of the
 * network and a sink that records the notifications. A test starts the connection, lets the socket
 * connect so the request goes out, then delivers response bytes in chosen pieces. The checks cover
 * the exact bytes sent, the order of notifications, the error codes and whether the socket is
 * still open. Connection, socket and buffer are shared within a test, so several tests start the
 * same connection again and clear the sink in between.
 */
#include "update/update_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "update/exchange_layout.h"
#include "update/response_head.h"
#include "update/tests/update_test_support.h"
#include "update/update_errors.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::concat;
using testing::Notification;
using testing::responseHead;

class UpdateConnectionTest : public ::testing::Test {
  protected:
    // The raw request lives where the exchange builds it.
    ErrorCode start(std::u16string_view url = u"update.example/Prod/Check.php",
                    const ProxyRoute& proxy = {}) {
        // The request is copied in again on each start, so a restarted connection does not depend
        // on what the previous exchange left in the buffer.
        std::uint8_t* request = buffer.data() + kRequestAreaOffset;
        for (std::size_t i = 0; i < requestBytes.size(); ++i)
            request[i] = requestBytes[i];
        return connection.start(&sink, url, request, requestBytes.size(), proxy);
    }
    // Brings the connection to the point where it waits for a response. The request-sent
    // notification is checked and then cleared, so the caller's expectations list only what the
    // response causes.
    void startAndSend() {
        ASSERT_EQ(start(), kSuccess);
        socket.connect();
        ASSERT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyRequestSent, 0}}));
        sink.notifications.clear();
    }
    std::string sentText() const { return std::string(socket.sent.begin(), socket.sent.end()); }

    ExchangeBuffer buffer;
    testing::FakeSocket socket;
    testing::RecordingSink sink;
    // Declared after the socket and the buffer it is given, so it is built after them and
    // destroyed before them.
    UpdateConnection connection{socket, buffer};
    // These are 312 bytes: two words, 300 equal bytes and one word. The long run gives the
    // compressor something to shrink, while the differing ends would show a cut or shifted
    // request.
    Bytes requestBytes =
        concat({testing::words({0x41340000, 0}), Bytes(300, 0x5A), testing::words({0x1D6B0000})});
};

TEST_F(UpdateConnectionTest, PostsTheCompressedRequestInAMultipartForm) {
    ASSERT_EQ(start(u"a/Prod/Check.php"), kSuccess);
    EXPECT_EQ(socket.host(), "a");
    EXPECT_EQ(socket.port(), 80);
    EXPECT_TRUE(sink.notifications.empty());
    socket.connect();
    ASSERT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyRequestSent, 0}}));

    const std::string sent = sentText();
    const std::size_t headLength = sent.find("\r\n\r\n") + 4;
    // The fixed text of the head takes 186 bytes, including the eight-character length field. The
    // address a/Prod/Check.php adds 16 and the host name a adds 1.
    EXPECT_EQ(headLength, 186u + 16u + 1u);
    const std::string head = sent.substr(0, headLength);
    const std::size_t bodyLength = sent.size() - headLength;
    char lengthLine[40];
    // The number is padded with blanks to eight characters, which keeps the length of the head the
    // same whatever the size of the body.
    std::snprintf(lengthLine, sizeof lengthLine, "Content-Length: %8zu\r\n", bodyLength);
    EXPECT_EQ(head,
              "POST http://a/Prod/Check.php HTTP/1.1\r\n"
              "Host: a\r\n"
              "User Agent: VaZidud 1.7\r\n"
              "Pragma: No-Cache\r\n"
              "Proxy-Connection: Keep-Alive\r\n"
              "Content-Type: multipart/form-data; boundary=ZzYy07Jj\r\n" +
                  std::string(lengthLine) + "\r\n");

    const std::string partHead =
        "--ZzYy07Jj\r\n"
        "Content-Disposition: form-data; name=\"File\"; filename=\"Data\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "\r\n";
    // An assertion, not an expectation, because the position of the gzip data below is computed
    // from this length.
    ASSERT_EQ(partHead.size(), UpdateConnection::kPartHeadLength);
    EXPECT_EQ(sent.substr(headLength, partHead.size()), partHead);
    const std::string trailer = "\r\n--ZzYy07Jj--\r\n\r\n";
    EXPECT_EQ(sent.substr(sent.size() - trailer.size()), trailer);

    const std::size_t gzipStart = headLength + partHead.size();
    const std::uint8_t* gzip = socket.sent.data() + gzipStart;
    // 0x1F 0x8B are the two bytes that open every gzip stream.
    EXPECT_EQ(gzip[0], 0x1F);
    EXPECT_EQ(gzip[1], 0x8B);
    Bytes inflated;
    // The compressed data has no length of its own in the form; it is whatever lies between the
    // part head and the trailer.
    ASSERT_TRUE(testing::gunzip(gzip, sent.size() - trailer.size() - gzipStart, inflated));
    EXPECT_EQ(inflated, requestBytes);
}

// The socket takes the request in slices, so the connection must remember how far it got and go on
// from there at each writable event. The request is reported as sent only after the last slice.
TEST_F(UpdateConnectionTest, SendsTheRestWhenTheSocketBecomesWritable) {
    ASSERT_EQ(start(), kSuccess);
    socket.sendSlice = 100;
    socket.connect();
    int rounds = 0;
    // The limit of 100 rounds ends the loop if the notification never comes; the expectation after
    // it then fails instead of the test hanging.
    while (sink.notifications.empty() && rounds++ < 100)
        socket.writable();
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyRequestSent, 0}}));
    const std::string sent = sentText();
    // Without the gzip data the request already has 398 bytes: 229 for the head, 151 for the part
    // head and 18 for the trailer. Slices of 100 bytes therefore need several rounds.
    EXPECT_GT(rounds, 3);
    EXPECT_TRUE(sent.starts_with("POST http://update.example/Prod/Check.php HTTP/1.1\r\n"));
    EXPECT_TRUE(sent.ends_with("\r\n--ZzYy07Jj--\r\n\r\n"));
    // The number begins 16 characters after the start of the field name, past the colon and one
    // blank. std::stoul skips the padding, and the result must equal the count of bytes after the
    // head.
    EXPECT_EQ(sent.size(),
              sent.find("\r\n\r\n") + 4 + std::stoul(sent.substr(sent.find("Content-Length:") + 16, 8)));
}

// The proxy changes only where the socket connects. The request line and the Host field still name
// the update server, which is how the proxy learns where to forward the request.
TEST_F(UpdateConnectionTest, UsesTheProxyButKeepsTheAbsoluteRequest) {
    ASSERT_EQ(start(u"update.example/Prod/Check.php", {true, "proxy.example", 3128}), kSuccess);
    EXPECT_EQ(socket.host(), "proxy.example");
    EXPECT_EQ(socket.port(), 3128);
    socket.connect();
    EXPECT_TRUE(sentText().starts_with(
        "POST http://update.example/Prod/Check.php HTTP/1.1\r\nHost: update.example\r\n"));
}

// A port in the address replaces the default 80 for the connection, and it also stays in the
// request line and in the Host field.
TEST_F(UpdateConnectionTest, HostWithPortConnectsToThatPort) {
    ASSERT_EQ(start(u"127.0.0.1:8123/Prod/Check.php"), kSuccess);
    EXPECT_EQ(socket.host(), "127.0.0.1");
    EXPECT_EQ(socket.port(), 8123);
    socket.connect();
    EXPECT_TRUE(sentText().starts_with(
        "POST http://127.0.0.1:8123/Prod/Check.php HTTP/1.1\r\nHost: 127.0.0.1:8123\r\n"));
}

TEST_F(UpdateConnectionTest, RefusesAddressesThatWouldBreakTheRequest) {
    // The rows are an empty address, a missing host, a blank, a line break that would add a header
    // field, a character outside ASCII, and ports that are zero, above 65535, empty or without a
    // host. U+010A is there because its low byte is 0x0A, so plain narrowing to eight bits would
    // turn it into a line feed.
    for (const std::u16string url : {u"", u"/Prod/Check.php", u"host/a b", u"host/x\r\nEvil: 1", u"h\u010A/x",
                                     u"host:0/x", u"host:99999/x", u"host:/x", u":80/x"}) {
        EXPECT_EQ(start(url), kUpdateBadAddress);
    }
    EXPECT_EQ(start(u"host/x", {true, "proxy.example", 0}), kUpdateBadAddress);
    // A bad address is refused before the socket is touched, so the count of opens stays at zero
    // over all the attempts.
    EXPECT_EQ(socket.opens, 0);
    EXPECT_TRUE(sink.notifications.empty());
}

// An error that start() can return at once does not reach the sink as well, so a caller has to
// handle both ways of failing. A result of would-block is no failure: the connection is under way
// and start() reports success.
TEST_F(UpdateConnectionTest, StartFailuresAreReturnedNotNotified) {
    socket.openResult = kSocketHostNotFound;
    EXPECT_EQ(start(), kCategoryAccessResponse + 11001);
    socket.openResult = kSocketWouldBlock;
    EXPECT_EQ(start(), kSuccess);
    EXPECT_TRUE(sink.notifications.empty());
}

// The low 16 bits of the code are the socket error and the bits above them are its category: 10061
// is 0x274D and becomes 0x6274D, while 10013 is 0x271D and becomes 0x8271D.
TEST_F(UpdateConnectionTest, SocketErrorsAreMappedAndNotifiedOnce) {
    struct Case {
        int error;
        ErrorCode code;
    };
    for (const Case c : {Case{10061, 0x6274D}, Case{10060, 0x6274C}, Case{10051, 0x62743},
                         Case{10054, 0x62746}, Case{10064, 0x72750}, Case{10013, 0x8271D}}) {
        sink.notifications.clear();
        ASSERT_EQ(start(), kSuccess);
        socket.connect(c.error);
        EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyFailure, c.code}})) << c.error;
        EXPECT_FALSE(socket.isOpen());
        // A late connect event after the failure must not produce a second notification.
        socket.connect(0);
        EXPECT_EQ(sink.notifications.size(), 1u);
    }
}

// Covers three places where the socket can fail: while sending, in the read event itself, and in
// the receive call that follows a good read event. The same connection is started again after each
// failure.
TEST_F(UpdateConnectionTest, SendAndReceiveErrorsFailTheExchange) {
    ASSERT_EQ(start(), kSuccess);
    socket.sendError = kSocketConnectionReset;
    socket.connect();
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyFailure, 0x62746}}));

    sink.notifications.clear();
    socket.sendError = 0;
    startAndSend();
    socket.readError(kSocketConnectionReset);
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyFailure, 0x62746}}));

    sink.notifications.clear();
    startAndSend();
    socket.receiveError = kSocketConnectionAborted;
    socket.deliver(bytesOf("HTTP/1.1"));
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyFailure, 0x82745}}));
}

struct HeadCase {
    const char* name;
    std::string head;
    Notification outcome;
};

// Takes the fixture's connection and adds one response head per case, with the last notification
// expected for it.
class ResponseHeadTest : public UpdateConnectionTest, public ::testing::WithParamInterface<HeadCase> {};

// Each head is followed by 40 body bytes; an accepted head with a content length of 40 completes.
TEST_P(ResponseHeadTest, GivesItsVerdict) {
    const Bytes response = concat({bytesOf(GetParam().head), Bytes(40, 0xAB)});
    // The verdict must not depend on how the head is cut into pieces.
    for (std::size_t split = 0; split <= std::min<std::size_t>(response.size(), GetParam().head.size() + 1);
         ++split) {
        // Each split runs a complete new exchange on the same connection, so state left over from
        // the previous response would show up here too.
        sink.notifications.clear();
        startAndSend();
        if (split > 0)
            socket.deliver(Bytes(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(split)));
        // A refused head may close the socket as soon as the first piece is in, and then the rest
        // has nowhere to go.
        if (socket.isOpen())
            socket.deliver(Bytes(response.begin() + static_cast<std::ptrdiff_t>(split), response.end()));
        ASSERT_FALSE(sink.notifications.empty()) << "split " << split;
        // Only the last notification is compared, because a split can put a progress report before
        // the completion.
        EXPECT_EQ(sink.notifications.back(), GetParam().outcome) << "split " << split;
        // Progress is the one outcome that leaves the exchange running; completion and failure
        // both close the socket.
        EXPECT_EQ(socket.isOpen(), GetParam().outcome.kind == kNotifyProgress);
    }
}

const std::string kType = "Content-Type: application/data\r\n";
const std::string kReturn = "ReturnCode: 0\r\n";
const std::string kLength = "Content-Length: 40\r\n";

// A refused status or return code is added to 0x70000: 404 is 0x194 and gives 0x70194, and
// 99999999 is capped at 0xFFFF. Status 407 has a code of its own. ReturnCode 5 wins over the
// missing type and length, so it is checked before them. Field names are case-sensitive here. The
// announced length must lie between 32 and 33554432 bytes; at the upper limit 40 bytes are 0
// percent, hence progress and no completion.
INSTANTIATE_TEST_SUITE_P(
    Heads, ResponseHeadTest,
    ::testing::Values(
        HeadCase{
            "Accepted", "HTTP/1.1 200 OK\r\n" + kType + kReturn + kLength + "\r\n", {kNotifyComplete, 40}},
        HeadCase{"Http10", "HTTP/1.0 200 OK\r\n" + kLength + kType + kReturn + "\r\n", {kNotifyComplete, 40}},
        HeadCase{
            "Http2", "HTTP/2 200 OK\r\n" + kType + kReturn + kLength + "\r\n", {kNotifyFailure, 0x703EB}},
        HeadCase{"NotHttp", "<html>\r\n\r\n", {kNotifyFailure, 0x703EB}},
        HeadCase{"Status404",
                 "HTTP/1.1 404 Not Found\r\n" + kType + kReturn + kLength + "\r\n",
                 {kNotifyFailure, 0x70194}},
        HeadCase{
            "Status407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", {kNotifyFailure, 0x90001}},
        HeadCase{
            "StatusMissing", "HTTP/1.1\r\n" + kType + kReturn + kLength + "\r\n", {kNotifyFailure, 0x70000}},
        HeadCase{"StatusHuge", "HTTP/1.1 99999999\r\n\r\n", {kNotifyFailure, 0x7FFFF}},
        HeadCase{
            "ReturnCode5AloneFails", "HTTP/1.1 200 OK\r\nReturnCode: 5\r\n\r\n", {kNotifyFailure, 0x70005}},
        HeadCase{"ReturnCodeNegativeAccepted",
                 "HTTP/1.1 200 OK\r\n" + kType + "ReturnCode: -3\r\n" + kLength + "\r\n",
                 {kNotifyComplete, 40}},
        HeadCase{"ReturnCodeNotANumberCountsAsPresent",
                 "HTTP/1.1 200 OK\r\n" + kType + "ReturnCode: none\r\n" + kLength + "\r\n",
                 {kNotifyComplete, 40}},
        HeadCase{
            "ReturnCodeMissing", "HTTP/1.1 200 OK\r\n" + kType + kLength + "\r\n", {kNotifyFailure, 0x703EA}},
        HeadCase{"LengthNameLowerCase",
                 "HTTP/1.1 200 OK\r\n" + kType + kReturn + "content-length: 40\r\n\r\n",
                 {kNotifyFailure, 0x703EA}},
        HeadCase{
            "TypeMissing", "HTTP/1.1 200 OK\r\n" + kReturn + kLength + "\r\n", {kNotifyFailure, 0x703EA}},
        HeadCase{"TypeWrong",
                 "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + kReturn + kLength + "\r\n",
                 {kNotifyFailure, 0x703EA}},
        HeadCase{"TypeWithParameters",
                 "HTTP/1.1 200 OK\r\nContent-Type: application/data; x=1\r\n" + kReturn + kLength + "\r\n",
                 {kNotifyComplete, 40}},
        HeadCase{"Length31",
                 "HTTP/1.1 200 OK\r\n" + kType + kReturn + "Content-Length: 31\r\n\r\n",
                 {kNotifyFailure, 0x703F5}},
        HeadCase{"Length32",
                 "HTTP/1.1 200 OK\r\n" + kType + kReturn + "Content-Length: 32\r\n\r\n",
                 {kNotifyComplete, 40}},
        HeadCase{"LengthNotANumber",
                 "HTTP/1.1 200 OK\r\n" + kType + kReturn + "Content-Length: x\r\n\r\n",
                 {kNotifyFailure, 0x703F5}},
        HeadCase{"LengthBeyondTheBuffer",
                 "HTTP/1.1 200 OK\r\n" + kType + kReturn + "Content-Length: 33554433\r\n\r\n",
                 {kNotifyFailure, 0x703F6}},
        HeadCase{"LengthAtTheBuffer",
                 "HTTP/1.1 200 OK\r\n" + kType + kReturn + "Content-Length: 33554432\r\n\r\n",
                 {kNotifyProgress, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The filler alone is as long as the limit, so with the status line in front the head is over it
// without an empty line. The connection must give up instead of collecting more.
TEST_F(UpdateConnectionTest, HeadWithoutEmptyLineIsRefusedOnceTooLong) {
    startAndSend();
    std::string head = "HTTP/1.1 200 OK\r\n";
    head += std::string(kMaxResponseHeadLength, 'x');
    socket.deliver(bytesOf(head));
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyFailure, 0x703EA}}));
}

// Progress is a percentage of the announced length: 400 of 1000 bytes give 40. The last piece
// reports completion with the byte count instead of 100 percent.
TEST_F(UpdateConnectionTest, BodyArrivingInPartsReportsProgress) {
    startAndSend();
    socket.deliver(concat({bytesOf(responseHead(1000)), Bytes(400, 7)}));
    socket.deliver(Bytes(600, 8));
    EXPECT_EQ(sink.notifications,
              (std::vector<Notification>{{kNotifyProgress, 40}, {kNotifyComplete, 1000}}));
    const auto body = connection.body();
    ASSERT_EQ(body.size(), 1000u);
    // Bytes 399 and 400 lie on either side of the seam between the two pieces, where a wrong write
    // position would show.
    EXPECT_EQ(body[399], 7);
    EXPECT_EQ(body[400], 8);
    EXPECT_FALSE(socket.isOpen());
}

TEST_F(UpdateConnectionTest, WholeResponseInOnePieceCompletesAtOnce) {
    startAndSend();
    socket.deliver(concat({bytesOf(responseHead(64)), Bytes(64, 3)}));
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyComplete, 64}}));
}

// The exchange completes once at least the announced length is there, and surplus bytes in the
// same piece stay in the body. Here 30 of 40 bytes give 75 percent, and 25 more make 55 bytes.
TEST_F(UpdateConnectionTest, BodyLargerThanAnnouncedIsKeptWhole) {
    startAndSend();
    socket.deliver(concat({bytesOf(responseHead(40)), Bytes(30, 3)}));
    socket.deliver(Bytes(25, 4));
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyProgress, 75}, {kNotifyComplete, 55}}));
    EXPECT_EQ(connection.body().size(), 55u);
}

TEST_F(UpdateConnectionTest, BodySplitAtEveryByteArrivesWhole) {
    Bytes body(100);
    // Since 7 shares no factor with 256, these 100 values are all different, so a lost, repeated
    // or shifted byte cannot go unnoticed.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const Bytes response = concat({bytesOf(responseHead(body.size())), body});
    // The cuts run through both head and body, including the one exactly between them.
    for (std::size_t split = 1; split < response.size(); ++split) {
        sink.notifications.clear();
        startAndSend();
        socket.deliver(Bytes(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(split)));
        socket.deliver(Bytes(response.begin() + static_cast<std::ptrdiff_t>(split), response.end()));
        ASSERT_FALSE(sink.notifications.empty());
        ASSERT_EQ(sink.notifications.back(), (Notification{kNotifyComplete, 100})) << split;
        ASSERT_TRUE(std::equal(body.begin(), body.end(), connection.body().begin())) << split;
    }
}

// A response that arrives early is not reported until the whole request is out, so the sink sees
// request-sent before completion in any case. The byte limit in the loop keeps a broken connection
// from sending forever.
TEST_F(UpdateConnectionTest, ResponseDuringSendingWaitsForTheRequestToGoOut) {
    ASSERT_EQ(start(), kSuccess);
    socket.sendSlice = 50;
    socket.connect();
    const std::size_t sentBefore = socket.sent.size();
    socket.deliver(concat({bytesOf(responseHead(40)), Bytes(40, 1)}));
    EXPECT_TRUE(sink.notifications.empty());
    while (sink.notifications.size() < 2 && socket.sent.size() < 100000)
        socket.writable();
    EXPECT_GT(socket.sent.size(), sentBefore);
    EXPECT_TRUE(sentText().ends_with("\r\n--ZzYy07Jj--\r\n\r\n"));
    EXPECT_EQ(sink.notifications,
              (std::vector<Notification>{{kNotifyRequestSent, 0}, {kNotifyComplete, 40}}));
}

// Closing causes no notification, may be repeated, and is allowed on a connection that was never
// started. The only entry is the progress of 0 from the head, which arrived before the close.
TEST_F(UpdateConnectionTest, CloseEndsQuietly) {
    startAndSend();
    socket.deliver(bytesOf(responseHead(100)));
    connection.close();
    connection.close();
    EXPECT_FALSE(socket.isOpen());
    socket.deliver(Bytes(100, 1));
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyProgress, 0}}));
    UpdateConnection fresh(socket, buffer);
    fresh.close();
}

// While the buffer is busy, the connection must leave the bytes in the socket and report nothing.
TEST_F(UpdateConnectionTest, BusyBufferLeavesTheDataInTheSocket) {
    startAndSend();
    buffer.setBusy(true);
    socket.deliver(concat({bytesOf(responseHead(40)), Bytes(40, 1)}));
    EXPECT_TRUE(sink.notifications.empty());
    buffer.setBusy(false);
    // An empty delivery brings no new bytes, only another read event, which makes the connection
    // fetch what was left waiting.
    socket.deliver({});
    EXPECT_EQ(sink.notifications, (std::vector<Notification>{{kNotifyComplete, 40}}));
    EXPECT_FALSE(buffer.busy());
}

}  // namespace
}  // namespace quorvel
