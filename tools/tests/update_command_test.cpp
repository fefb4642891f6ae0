#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/tests/temp_directory.h"
#include "database/code_database.h"
#include "database/tests/dated_database_file.h"
#include "tools/tests/qvl_runner.h"
#include "update/event_log.h"
#include "update/qt/tests/update_test_server.h"
#include "update/tagged_record_stream.h"

namespace quorvel::testing {
namespace {

// Each value takes four bytes, so a list of eight words gives 32 bytes. The result may contain
// zero bytes, which std::string carries along.
std::string wordsText(std::initializer_list<std::uint32_t> values) {
    std::string bytes(values.size() * 4, '\0');
    std::size_t pos = 0;
    for (const std::uint32_t value : values) {
        writeWord(reinterpret_cast<std::uint8_t*>(bytes.data() + pos), value);
        pos += 4;
    }
    return bytes;
}

// Content-Length is taken from the body, so this suits complete responses; the tests for broken
// ones write their own head.
std::string response(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A program directory with its Data, and the per-user directories, all in one temporary directory.
class UpdateCommandTest : public ::testing::Test {
  protected:
    UpdateCommandTest() { std::filesystem::create_directories(data); }

    // The proxy variables are emptied so that a proxy set on the machine cannot take the request
    // away from the test server. Entries in more follow the fixed arguments.
    QvlResult update(const std::string& url, bool json = true, std::vector<std::string> more = {}) {
        std::vector<std::string> args;
        if (json)
            args.push_back("--json");
        args.insert(args.end(), {"update", "--url", url, "--program-dir", (directory / "program").string()});
        args.insert(args.end(), more.begin(), more.end());
        return runQvl(args,
                      {"XDG_CONFIG_HOME=" + (directory / "config").string(),
                       "XDG_DATA_HOME=" + (directory / "share").string(), "http_proxy=", "HTTP_PROXY="});
    }
    // Writes the whole file, replacing settings stored before. The values sit under the one key
    // Software\Quorvel; dump escapes its backslash for JSON.
    void storeSettings(const nlohmann::json& values) {
        writeFile(directory / "config" / "quorvel" / "settings.json",
                  nlohmann::json{{"Software\\Quorvel", values}}.dump());
    }
    static std::string urlOf(const UpdateTestServer& server) {
        return "127.0.0.1:" + std::to_string(server.port()) + "/Prod/Check.php";
    }

    TempDirectory directory;
    // Must stay declared after directory, because members are initialised in that order and this
    // path is built from it. The constructor body then finds both ready.
    std::filesystem::path data = directory / "program" / "Data";
};

TEST_F(UpdateCommandTest, ReceivedDatabaseReplacesTheOldOneAndIsLoaded) {
    writeFile(data / "db.dat", datedDatabaseFile(1000));
    const std::string newDatabase = datedDatabaseFile(2000);
    const std::string body =
        wordsText({kGroupTag, 16, kInstallationIdTag, 42, kGroupEndTag, 1, kFileTag | kDatabaseFileId,
                   static_cast<std::uint32_t>(newDatabase.size())}) +
        newDatabase + wordsText({kEndTag});
    UpdateTestServer server({{response(body)}});

    const auto result = update(urlOf(server));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["result"], 0);
    EXPECT_EQ(json["message"], "Update successfully");
    EXPECT_EQ(json["databaseReceived"], true);
    EXPECT_EQ(json["installerReceived"], false);
    EXPECT_EQ(json["bodyLength"], body.size());
    EXPECT_NE(result.err.find("Connecting"), std::string::npos);
    EXPECT_NE(result.err.find("Connected"), std::string::npos);
    // The final state is the result above, not a bar at 100 % while the response was applied.
    EXPECT_EQ(result.err.find("100%"), std::string::npos) << result.err;

    EXPECT_EQ(readFile(data / "db.dat"), newDatabase);
    CodeDatabase loaded;
    EXPECT_EQ(loaded.load((data / "db.dat").string()), kSuccess);
    EXPECT_EQ(loaded.databaseDate(), 2000u);
    const auto stored = nlohmann::json::parse(readFile(directory / "config" / "quorvel" / "settings.json"));
    EXPECT_EQ(stored["Software\\Quorvel"]["Id"], 42);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0].head;
    EXPECT_TRUE(request.starts_with("POST http://" + urlOf(server) + " HTTP/1.1\r\n")) << request;
}

TEST_F(UpdateCommandTest, FailedExchangeReportsTheErrorAndKeepsTheDatabase) {
    writeFile(data / "db.dat", datedDatabaseFile(1000));
    UpdateTestServer server({{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}});

    const auto result = update(urlOf(server), false);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Access error (70194).\nTry later.\n");
    EXPECT_EQ(readFile(data / "db.dat"), datedDatabaseFile(1000));
    const std::string log = readFile(data / "log.dat");
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(readWord(reinterpret_cast<const std::uint8_t*>(log.data())), kUpdateErrorRecord);
    EXPECT_EQ(readWord(reinterpret_cast<const std::uint8_t*>(log.data()) + 8), 0x70194u);
}

TEST_F(UpdateCommandTest, StoredProxyCarriesTheExchange) {
    // The address names a host that does not resolve: only the proxy can have answered.
    UpdateTestServer proxy(
        {{response(wordsText({kGroupTag, 8, kGroupEndTag, 1, kEndTag}) + std::string(16, '\0'))}});
    storeSettings({{"UseProxy", 1}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", proxy.port()}});

    const auto result = update("update.invalid/Prod/Check.php", false);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "Update successfully\n");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_TRUE(
        proxy.requests()[0].head.starts_with("POST http://update.invalid/Prod/Check.php HTTP/1.1\r\n"));
}

TEST_F(UpdateCommandTest, ProgSetWithoutAnIdIsSavedAtTheEnd) {
    // Both values start out different from what the response brings, so a changed Prog and an
    // untouched Id can be told apart in the file.
    storeSettings({{"Id", 7}, {"Prog", 5}});
    // A group that only sets Prog: the response itself never asks for a save.
    UpdateTestServer server(
        {{response(wordsText({kGroupTag, 16, kProgrammingCountTag, 77, kGroupEndTag, 1, kEndTag}) +
                   std::string(16, '\0'))}});

    const auto result = update(urlOf(server));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto stored = nlohmann::json::parse(readFile(directory / "config" / "quorvel" / "settings.json"));
    EXPECT_EQ(stored["Software\\Quorvel"]["Prog"], 77);
    EXPECT_EQ(stored["Software\\Quorvel"]["Id"], 7);
}

TEST_F(UpdateCommandTest, UnsignedInstallerIsRefusedAndDeleted) {
    // Sixty-four letters are no signed program, so the check has to turn the file down.
    const std::string installer(64, 'I');
    const std::string body = wordsText({kFileTag | kInstallerFileId, 64}) + installer + wordsText({kEndTag});
    UpdateTestServer server({{response(body)}});

    const auto result = update(urlOf(server));
    // A refused installer does not fail the command: the status stays 0 and only installerReceived
    // tells.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["installerReceived"], false);
    EXPECT_FALSE(std::filesystem::exists(data / "setup.exe"));
}

// The server sends its head and then holds back the body: the idle timer alone would wait 15 s after each
// part, and a server that trickles restarts it for ever; --timeout bounds the whole exchange.
TEST_F(UpdateCommandTest, ExchangeThatDoesNotCompleteEndsAtTheTimeout) {
    // The head promises 1000 bytes, so the client cannot take the exchange as complete.
    UpdateTestServer server({{"HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\n"
                              "Content-Length: 1000\r\n\r\n",
                              "never sent"},
                             false,
                             true});
    const auto result = update(urlOf(server), false, {"--timeout", "1"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "Receiving: the answer did not arrive whole within 1 s.\n");
    // Zero does not mean waiting without limit; it is refused as a usage error.
    EXPECT_EQ(update(urlOf(server), false, {"--timeout", "0"}).status, 2);
}

// The window ends these with "Update successfully", as it must; the command says what went wrong.
TEST_F(UpdateCommandTest, FilesNotWrittenAndABodyCutShortFailTheCommand) {
    const std::string newDatabase = datedDatabaseFile(2000);
    const std::string withDatabase =
        wordsText({kFileTag | kDatabaseFileId, static_cast<std::uint32_t>(newDatabase.size())}) +
        newDatabase + wordsText({kEndTag});
    const std::string withInstaller =
        wordsText({kFileTag | kInstallerFileId, 64}) + std::string(64, 'I') + wordsText({kEndTag});
    // A Content-Length of 40 for a response that holds a whole database: the client stops after 40 bytes
    // (the rest would follow later, after the client has finished).
    const std::vector<std::string> cut{
        "HTTP/1.1 200 OK\r\nContent-Type: application/data\r\nReturnCode: 0\r\n"
        "Content-Length: 40\r\n\r\n" +
            withDatabase.substr(0, 40),
        withDatabase.substr(40)};
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::filesystem::path blocked;  // a directory where the file belongs
        std::uint32_t result;
        std::string message;
    };
    const std::vector<Case> cases{
        {"database",
         {response(withDatabase)},
         data / "db.dat",
         0x40101,
         "The received database could not be written; " + (data / "db.dat").string() + " is unchanged."},
        {"installer",
         {response(withInstaller)},
         data / "setup.exe",
         0x40101,
         "The received installer could not be written to " + (data / "setup.exe").string() + "."},
        {"cut short",
         cut,
         {},
         0x703F7,
         "The response was cut short: its last record runs past the 40 bytes received and was not applied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        if (!c.blocked.empty())
            std::filesystem::create_directories(c.blocked / "held");
        UpdateTestServer server({c.pieces, false, true});
        const auto result = update(urlOf(server));
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const auto json = nlohmann::json::parse(result.out);
        EXPECT_EQ(json["result"], c.result);
        EXPECT_EQ(json["message"], c.message);
        EXPECT_EQ(json["databaseReceived"], false);
        EXPECT_EQ(json["installerReceived"], false);
    }
}

// The second address has no host at all, and it ends with the same status 2 as the https one.
TEST_F(UpdateCommandTest, AddressWithAnotherSchemeIsAUsageError) {
    EXPECT_EQ(update("https://host/x").status, 2);
    EXPECT_EQ(update("/Prod/Check.php").status, 2);
}

}  // namespace
}  // namespace quorvel::testing
