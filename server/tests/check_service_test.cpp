/*
 * Sends raw HTTP requests over loopback TCP to an HttpServer that routes to a CheckService, and
 * judges the answers by status line, ReturnCode header and tagged body, in some tests also by the
 * rows left in the store. The fixture migrates a SQLite store in a temporary directory, builds the
 * service on it, then starts a server on a port the system picks. Tests that need tighter limits
 * call start again, which replaces the server but keeps the store; clients must be made after
 * that, as the port may change.
 */
#include "server/check_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/server_errors.h"
#include "server/tests/loopback_client.h"
#include "server/tests/server_test_support.h"

namespace quorvel::server::testing {
namespace {

// Collects the values of a response body with the client's own walk.
struct Walked : TaggedRecordVisitor {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> values;
    std::vector<std::uint16_t> files;
    void onValue(std::uint32_t tag, std::uint32_t value) override { values.emplace_back(tag, value); }
    void onFile(std::uint16_t id, std::span<const std::uint8_t>) override { files.push_back(id); }
    // The first value wins when a tag repeats, and nullopt keeps a missing tag apart from one
    // whose value is zero.
    std::optional<std::uint32_t> value(std::uint32_t tag) const {
        for (const auto& [t, v] : values)
            if (t == tag)
                return v;
        return std::nullopt;
    }
};

Walked walk(const std::string& body) {
    Walked walked;
    TaggedRecordStream({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}).walk(walked);
    return walked;
}

class CheckServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }

    void start(HttpLimits limits) {
        // The old server goes before the new one is made, so two never run on the same service.
        // Port 0 lets the system pick a free port, which is why host can only be set once the
        // start has succeeded.
        http.reset();
        http = std::make_unique<HttpServer>(limits);
        http->route(std::string(kCheckPath), service, kLargestCheckBody);
        std::string error;
        ASSERT_TRUE(http->start("127.0.0.1", 0, error)) << error;
        host = "127.0.0.1:" + std::to_string(http->port());
    }

    std::string exchange(const std::string& request) {
        LoopbackClient client(http->port());
        EXPECT_TRUE(client.connected());
        client.send(request);
        return client.receive();
    }

    TempDirectory directory;
    UpdateStore store{"sqlite:" + (directory / "store.sqlite").string(), 2};
    // Runs while the fixture is built, so the store is migrated before the service is made on it.
    // Members are destroyed in reverse order, so the server ends before the service and the store.
    bool migrated = !store.migrate().has_value();
    CheckService service{store, build::kClientIdentity, build::kClientCode,
                         [] { return std::int64_t{1'800'000'000}; }};
    std::unique_ptr<HttpServer> http;
    std::string host;
};

TEST_F(CheckServiceTest, AnswersTheClientsRequestAsItIsWritten) {
    ASSERT_TRUE(migrated);
    const std::string response = exchange(clientRequest(host, requestStream({}, startRecord(5))));
    ASSERT_EQ(response.rfind("HTTP/1.1 200 ", 0), 0u) << response;
    // The head keeps the line end of its last header, so a header can be looked for with a line
    // end on both sides, wherever it stands.
    const std::string head = response.substr(0, response.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nReturnCode: 0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/data\r\n"), std::string::npos) << head;
    const std::string body = LoopbackClient::body(response);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_GE(body.size(), 32u);
    const Walked walked = walk(body);
    EXPECT_EQ(walked.value(kInstallationIdTag), 1u);
    EXPECT_TRUE(walked.value(kSaveSettingsTag));
    EXPECT_TRUE(walked.value(kDeleteLogTag));
}

TEST_F(CheckServiceTest, TheOriginFormOfAProxyIsAnsweredTheSame) {
    std::string request = clientRequest(host, requestStream({}, {}));
    request.replace(0, request.find(" HTTP/1.1"), "POST /Prod/Check.php");
    const std::string response = exchange(request);
    EXPECT_NE(response.find("ReturnCode: 0\r\n"), std::string::npos) << response;
}

TEST_F(CheckServiceTest, RefusalsCarryTheirReturnCode) {
    struct Case {
        const char* name;
        std::string request;
        std::uint32_t code;
    };
    std::string noPart = clientRequest(host, requestStream({}, {}));
    // Both names are 11 characters long, so the Content-Length still holds and only the missing
    // part can cause the refusal.
    noPart.replace(noPart.find("name=\"File\""), 11, "name=\"Fils\"");
    std::string notGzip = clientRequest(host, requestStream({}, {}));
    // The search text is 10 characters long, so this alters the first compressed byte, turning
    // gzip's 0x1f into 0x4a.
    notGzip[notGzip.find("binary\r\n\r\n") + 10] ^= 0x55;
    const std::vector<Case> cases = {
        {"no part File", noPart, kReturnMalformedUpload},
        {"not gzip", notGzip, kReturnBadCompression},
        {"another client", clientRequest(host, requestStream({.identity = 1}, {})), kReturnUnknownClient},
        {"another format", clientRequest(host, requestStream({.format = 2}, {})), kReturnUnknownFormat},
    };
    for (const Case& c : cases) {
        const std::string response = exchange(c.request);
        EXPECT_NE(response.find("\r\nReturnCode: " + std::to_string(c.code) + "\r\n"), std::string::npos)
            << c.name << ": " << response;
    }
    SqlResult installations;
    ASSERT_EQ(store.installations({}, installations), std::nullopt);
    EXPECT_TRUE(installations.rows.empty());
}

TEST_F(CheckServiceTest, ABodyLargerThanAnyRequestIsRefusedBeforeItIsRead) {
    std::string request = clientRequest(host, requestStream({}, {}));
    const std::size_t at = request.find("Content-Length: ") + 16;
    // The length stands in a field of 8 characters. Only the head is sent afterwards, so an answer
    // shows that the server did not wait for the body.
    request.replace(at, 8, std::to_string(kLargestCheckBody + 1));
    LoopbackClient client(http->port());
    client.send(request.substr(0, request.find("\r\n\r\n") + 4));
    const std::string response = client.receive();
    EXPECT_EQ(response.rfind("HTTP/1.1 413", 0), 0u) << response;
}

TEST_F(CheckServiceTest, UploadsBeyondTheProcesssBodyBudgetAreRefusedForNow) {
    start({.threads = 1, .bufferedBodyLimit = 64});
    const std::string response = exchange(clientRequest(host, requestStream({}, startRecord(5))));
    EXPECT_EQ(response.rfind("HTTP/1.1 503", 0), 0u) << response;
    // A refused upload must leave nothing counted against the budget, or it would use up room for
    // later ones.
    EXPECT_EQ(http->bufferedBytes.load(), 0u);
}

TEST_F(CheckServiceTest, OtherPathsAndMethodsAreNotAnswered) {
    EXPECT_EQ(exchange("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(exchange("GET /Prod/Check.php HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 405", 0), 0u);
}

TEST_F(CheckServiceTest, SilentAndHalfSentRequestsAreClosedAndTheServerGoesOn) {
    start({.threads = 2, .idleTimeoutSeconds = 1});
    const std::string request = clientRequest(host, requestStream({}, startRecord(5)));
    LoopbackClient silent(http->port());
    LoopbackClient half(http->port());
    half.send(request.substr(0, request.size() / 2));
    // Five seconds outlast the idle limit of one. An empty answer could also be the client's own
    // timeout, so closedByServer tells the two apart.
    EXPECT_EQ(silent.receive(std::chrono::milliseconds(5000)), "");
    EXPECT_TRUE(silent.closedByServer());
    half.receive(std::chrono::milliseconds(5000));
    EXPECT_TRUE(half.closedByServer());
    EXPECT_NE(exchange(request).find("ReturnCode: 0\r\n"), std::string::npos);
    SqlResult installations;
    ASSERT_EQ(store.installations({}, installations), std::nullopt);
    EXPECT_EQ(installations.rows.size(), 1u);
}

TEST_F(CheckServiceTest, ConnectionsBeyondTheLimitWaitUntilOthersEnd) {
    start({.threads = 1, .maxConnections = 2});
    auto first = std::make_unique<LoopbackClient>(http->port());
    auto second = std::make_unique<LoopbackClient>(http->port());
    first->send("POST");
    second->send("POST");
    // Gives the server time to take both unfinished requests, so that the third connection is the
    // one over the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LoopbackClient third(http->port());
    third.send(clientRequest(host, requestStream({}, {})));
    // The system completes the third connection and holds its bytes, so sending works although the
    // server does not answer yet.
    EXPECT_EQ(third.receive(std::chrono::milliseconds(300)), "");
    first.reset();
    second.reset();
    EXPECT_NE(third.receive().find("ReturnCode: 0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::server::testing
