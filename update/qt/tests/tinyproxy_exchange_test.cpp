/*
 * Drives the update exchange through a real tinyproxy to a scripted server on loopback. One test
 * follows a full download through an open proxy into the settings and the database file; the other
 * has the proxy demand credentials and checks that the exchange fails without reaching the server.
 * Both skip when the proxy does not start.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/utf.h"
#include "update/qt/tests/qt_exchange_support.h"
#include "update/qt/tests/tinyproxy.h"
#include "update/qt/tests/update_test_server.h"

extern char** environ;

namespace quorvel {
namespace {

using testing::Bytes;
using testing::concat;
using testing::groupRecord;
using testing::TinyProxy;
using testing::UpdateTestServer;
using testing::words;
using State = UpdateExchange::State;

class TinyproxyExchangeTest : public testing::QtExchangeTest {
  protected:
    // Has to run before runExchange, so that the settings are in place when the exchange opens.
    void useProxy(const TinyProxy& proxy) {
        settings.useProxy = 1;
        settings.proxyServer = u"127.0.0.1";
        settings.proxyPort = proxy.port();
    }
    static std::u16string urlOf(const UpdateTestServer& server) {
        return fromUtf8("127.0.0.1:" + std::to_string(server.port()) + "/Prod/Check.php");
    }
};

TEST_F(TinyproxyExchangeTest, ExchangeGoesThroughTheProxy) {
    TinyProxy proxy(root, false);
    if (!proxy.running())
        GTEST_SKIP() << "tinyproxy is not available";
    useProxy(proxy);
    // Puts entries into the event log beforehand, so that the request has a log to carry.
    log.start(6, 0x05010002, 1);
    const Bytes body =
        concat({groupRecord({{kInstallationIdTag, 99}, {kProgrammingCountTag, 12}, {kGroupEndTag, 1}}),
                testing::fileRecord(kDatabaseFileId, Bytes(100, 0xDB)), words({kEndTag})});
    const std::string bodyText(body.begin(), body.end());
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    // The head leaves with the first 30 body bytes and the rest follows after the server's pause,
    // so the body is sent in two parts.
    UpdateTestServer server({{head + bodyText.substr(0, 30), bodyText.substr(30)}});
    runExchange(urlOf(server));
    ASSERT_EQ(exchange->state(), State::Done) << toUtf8(exchange->status());
    EXPECT_EQ(exchange->bodyLength(), body.size());
    EXPECT_EQ(settings.id, 99);
    EXPECT_EQ(settings.prog, 12);
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_EQ(testing::readBytes(locations.databasePath), Bytes(100, 0xDB));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].head.find("\r\nUser Agent: VaZidud 1.7\r\n"), std::string::npos)
        << requests[0].head;
    Bytes request;
    ASSERT_TRUE(testing::unpackRequest(requests[0].body, request));
    // Offset 52 is the value of the installation id record: 8 bytes of group header, five records
    // of 8, then 4 bytes of tag. It is 0 because the request was built before the response set the
    // id to 99.
    EXPECT_EQ(readWord(request.data() + 52), 0u);
    // The frame takes 92 bytes: 8 of group header, 72 of values, 8 of file header and 4 of end
    // word. The other 24 are the log.
    EXPECT_EQ(request.size(), 92u + 24u);
}

TEST_F(TinyproxyExchangeTest, ProxyDemandingCredentialsBlocksTheExchange) {
    TinyProxy proxy(root, true);
    if (!proxy.running())
        GTEST_SKIP() << "tinyproxy is not available";
    useProxy(proxy);
    // This server would answer 200 OK, so the failure below can't come from its reply.
    UpdateTestServer server({{"HTTP/1.1 200 OK\r\n\r\n"}});
    runExchange(urlOf(server));
    EXPECT_EQ(exchange->state(), State::Failed);
    EXPECT_EQ(exchange->result(), 0x90001u);
    EXPECT_EQ(toUtf8(exchange->status()), toUtf8(texts.errorText(0x90001)));
    EXPECT_TRUE(server.requests().empty());
    // The whole log file is compared, so the failure must leave exactly this one record of three
    // words.
    EXPECT_EQ(testing::readBytes(locations.logPath), words({kUpdateErrorRecord, 1700000000, 0x90001}));
}

}  // namespace
}  // namespace quorvel
