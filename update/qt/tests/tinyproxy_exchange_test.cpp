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
#include "update/qt/tests/update_test_server.h"

extern char** environ;

namespace quorvel {
namespace {

using testing::Bytes;
using testing::concat;
using testing::groupRecord;
using testing::UpdateTestServer;
using testing::words;
using State = UpdateExchange::State;

std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A tinyproxy on loopback, in the foreground, with a configuration of its own; optionally it demands
// credentials.
class TinyProxy {
  public:
    TinyProxy(const std::filesystem::path& directory, bool requireCredentials) : port_(freeLoopbackPort()) {
        const auto config = directory / "tinyproxy.conf";
        std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                              << "MaxClients 4\nLogLevel Info\n"
                              << (requireCredentials ? "BasicAuth quorvel secret\n" : "");
        const std::string log = (directory / "tinyproxy.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string configPath = config.string();
        char* argv[] = {const_cast<char*>("tinyproxy"), const_cast<char*>("-d"), const_cast<char*>("-c"),
                        const_cast<char*>(configPath.c_str()), nullptr};
        if (posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int attempt = 0; pid_ > 0 && attempt < 200 && !accepting(port_); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TinyProxy() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && accepting(port_); }
    std::uint16_t port() const { return port_; }

  private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

class TinyproxyExchangeTest : public testing::QtExchangeTest {
  protected:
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
    log.start(6, 0x05010002, 1);
    const Bytes body =
        concat({groupRecord({{kInstallationIdTag, 99}, {kProgrammingCountTag, 12}, {kGroupEndTag, 1}}),
                testing::fileRecord(kDatabaseFileId, Bytes(100, 0xDB)), words({kEndTag})});
    const std::string bodyText(body.begin(), body.end());
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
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
    EXPECT_EQ(readWord(request.data() + 52), 0u);
    EXPECT_EQ(request.size(), 92u + 24u);
}

TEST_F(TinyproxyExchangeTest, ProxyDemandingCredentialsBlocksTheExchange) {
    TinyProxy proxy(root, true);
    if (!proxy.running())
        GTEST_SKIP() << "tinyproxy is not available";
    useProxy(proxy);
    UpdateTestServer server({{"HTTP/1.1 200 OK\r\n\r\n"}});
    runExchange(urlOf(server));
    EXPECT_EQ(exchange->state(), State::Failed);
    EXPECT_EQ(exchange->result(), 0x90001u);
    EXPECT_EQ(toUtf8(exchange->status()), toUtf8(texts.errorText(0x90001)));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(testing::readBytes(locations.logPath), words({kUpdateErrorRecord, 1700000000, 0x90001}));
}

}  // namespace
}  // namespace quorvel
