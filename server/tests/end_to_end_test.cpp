// The real client against the real service: qvl over the simulator's event log, quorvel-server on loopback,
// directly and through tinyproxy, on both engines; and the faults an exchange must survive.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/installer_signature.h"
#include "database/tests/dated_database_file.h"
#include "server/tests/engine_param.h"
#include "server/tests/loopback_client.h"
#include "server/tests/serve_process.h"
#include "server/tests/server_test_support.h"
#include "server/update_store.h"
#include "tools/tests/qvl_runner.h"
#include "update/event_log_reader.h"
#include "update/qt/tests/tinyproxy.h"

namespace quorvel::server::testing {
namespace {

using quorvel::testing::datedDatabaseFile;
using quorvel::testing::QvlResult;
using quorvel::testing::readFile;
using quorvel::testing::runProgram;
using quorvel::testing::runQvl;
using quorvel::testing::TinyProxy;
using quorvel::testing::writeFile;

// Newer than the sample catalogue's date.
constexpr std::uint32_t kNewerDatabaseDate = 0xF0000000;

// How many records the store holds, and at how many different offsets.
std::pair<std::size_t, std::size_t> storedRecords(const std::string& uri) {
    UpdateStore reader(uri, 1);
    SqlResult rows;
    EXPECT_EQ(reader.events({}, rows), std::nullopt);
    std::set<std::int64_t> offsets;
    for (const SqlRow& row : rows.rows)
        offsets.insert(row.integer(2));
    return {rows.rows.size(), offsets.size()};
}

// The sample catalogue, whose remote models the simulator's remotes are, as the program's db.dat.
void writeSampleDatabase(const std::filesystem::path& data) {
    std::filesystem::create_directories(data);
    const QvlResult made = runQvl({"db", "sample", "-o", (data / "db.dat").string(), "--models", "50"});
    ASSERT_EQ(made.status, 0) << made.err;
}

// Runs the client and the server program against one engine, named by the test parameter. What the
// client keeps lies under home and what the server keeps lies in the engine's store, so each test
// starts with no Id, an empty store and the sample database.
class EndToEndTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so tests may rely on a usable
        // store.
        if (engine.uri().empty())
            GTEST_SKIP() << "no PostgreSQL here (QUORVEL_TEST_POSTGRESQL)";
        writeSampleDatabase(data);
    }

    QvlResult qvl(std::vector<std::string> args) const {
        // The common options go in front of the command. The HOME and XDG variables keep the
        // client out of the user's own files, and the emptied proxy variables keep the environment
        // from diverting the loopback exchange; a test that wants a proxy sets it in the settings.
        args.insert(args.begin(), {"--json", "--program-dir=" + (home / "program").string()});
        return runQvl(args, {"QUORVEL_SIMULATOR=g2", "HOME=" + home.path().string(),
                             "XDG_STATE_HOME=" + (home / "state").string(),
                             "XDG_DATA_HOME=" + (home / "share").string(),
                             "XDG_CONFIG_HOME=" + (home / "config").string(), "http_proxy=", "HTTP_PROXY="});
    }
    nlohmann::json update(const ServeProcess& server) const {
        const QvlResult result = qvl({"update", "--url", server.url()});
        // Parsing empty output would throw, so a client that printed nothing is reported as an
        // object with its error text.
        return result.out.empty() ? nlohmann::json{{"error", result.err}} : nlohmann::json::parse(result.out);
    }
    QvlResult maker(std::vector<std::string> args) const {
        // Administrative commands open the store themselves, so they work with or without a
        // serving process beside them.
        args.push_back("--store=" + engine.uri());
        return runProgram(QUORVEL_SERVER_PATH, args);
    }
    nlohmann::json events() const {
        const QvlResult result = maker({"events", "--json"});
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(result.status, 0) << result.err;
        return nlohmann::json::parse(result.out);
    }
    // The fixture does not create this file, so a client command must have written it first.
    nlohmann::json settings() const {
        return nlohmann::json::parse(
            readFile(home / "config" / "quorvel" / "settings.json"))["Software\\Quorvel"];
    }
    void setSettings(const nlohmann::json& values) const {
        auto all = nlohmann::json::parse(readFile(home / "config" / "quorvel" / "settings.json"));
        // Merges into the existing values, so what is not named here, such as the Id, stays as the
        // client left it.
        all["Software\\Quorvel"].update(values);
        writeFile(home / "config" / "quorvel" / "settings.json", all.dump());
    }
    std::string log() const { return readFile(data / "log.dat"); }
    std::size_t logRecords() const {
        const std::string bytes = log();
        return decodeEventLog({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}).size();
    }
    // The stored records of each kind, each (generation, offset) once only.
    static std::size_t distinct(const nlohmann::json& stored) {
        // A count below the number of stored records means that one was stored twice: the keys (0,
        // 0), (0, 20), (0, 0) give 2 for 3 records.
        std::set<std::pair<std::int64_t, std::int64_t>> keys;
        for (const auto& event : stored)
            keys.emplace(event["generation"], event["offset"]);
        return keys.size();
    }

    EngineStore engine{GetParam()};
    TempDirectory home;
    // Initialized from home, so it must be declared after it.
    std::filesystem::path data = home / "program" / "Data";
};

TEST_P(EndToEndTest, TheClientGetsItsIdItsLogIsStoredAndAPublishedDatabaseArrives) {
    ServeProcess server(engine.uri());
    ASSERT_TRUE(server.running());
    ASSERT_EQ(qvl({"identify"}).status, 0);
    const std::size_t recorded = logRecords();
    ASSERT_GE(recorded, 2u);  // the programmer and the identification

    const auto first = update(server);
    ASSERT_EQ(first["result"], 0) << first;
    EXPECT_EQ(settings()["Id"], 1);
    EXPECT_EQ(log().size(), 16u);  // the record of the deletion, and nothing else
    const auto stored = events();
    ASSERT_EQ(stored.size(), recorded);
    EXPECT_EQ(stored[0]["kind"], "programmer");
    EXPECT_EQ(stored[1]["kind"], "identify");
    EXPECT_EQ(nlohmann::json::parse(maker({"events", "--json", "--since", "2100-01-01"}).out).size(), 0u);
    EXPECT_EQ(
        nlohmann::json::parse(maker({"events", "--json", "--since", "2000-01-01T00:00:00Z"}).out).size(),
        recorded);
    EXPECT_NE(maker({"events", "--since", "yesterday"}).status, 0);

    const std::string newer = datedDatabaseFile(kNewerDatabaseDate);
    writeFile(home / "newer.dat", newer);
    writeFile(home / "broken.dat", newer.substr(0, newer.size() / 2));
    EXPECT_NE(maker({"publish-database", (home / "broken.dat").string()}).status, 0);
    EXPECT_NE(maker({"publish-installer", "--version", "5.2.0", (home / "newer.dat").string()}).status, 0);
    const QvlResult published = maker({"publish-database", (home / "newer.dat").string()});
    ASSERT_EQ(published.status, 0) << published.err;
    const auto second = update(server);
    ASSERT_EQ(second["result"], 0) << second;
    EXPECT_EQ(second["databaseReceived"], true);
    EXPECT_EQ(readFile(data / "db.dat"), newer);

    // Nothing new: no Id, no file, no deletion, no record stored twice.
    const std::string logBefore = log();
    const auto settingsBefore = settings();
    const std::size_t storedBefore = events().size();
    const auto third = update(server);
    ASSERT_EQ(third["result"], 0) << third;
    EXPECT_EQ(third["databaseReceived"], false);
    EXPECT_EQ(log(), logBefore);
    EXPECT_EQ(settings(), settingsBefore);
    EXPECT_EQ(events().size(), storedBefore);
}

TEST_P(EndToEndTest, TheExchangeGoesThroughTinyproxyAndTwoServeProcessesShareTheStore) {
    TinyProxy proxy(home.path(), false);
    if (!proxy.running())
        GTEST_SKIP() << "tinyproxy is not available";
    ServeProcess one(engine.uri());
    // Both processes serve the same store. The first exchange goes directly to one, the second
    // through the proxy to two, so two must recognize an installation that it did not register
    // itself.
    ServeProcess two(engine.uri());
    ASSERT_TRUE(one.running() && two.running());
    ASSERT_EQ(qvl({"identify"}).status, 0);
    ASSERT_EQ(update(one)["result"], 0);
    // Set only after the first exchange, which has to go directly. The client must have run
    // before, as this edits its settings file.
    setSettings({{"UseProxy", 1}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", proxy.port()}});
    ASSERT_EQ(qvl({"identify"}).status, 0);
    const std::size_t recorded = logRecords();
    const auto through = update(two);
    ASSERT_EQ(through["result"], 0) << through;
    EXPECT_EQ(settings()["Id"], 1);
    EXPECT_EQ(log().size(), 16u);
    const auto stored = events();
    EXPECT_EQ(distinct(stored), stored.size());
    // The 2 are the programmer and identification records sent in the first exchange. The rest is
    // the whole log as it stood before the second, including the deletion record that the first
    // one left behind.
    EXPECT_EQ(stored.size(), 2 + recorded);
    const QvlResult installations = maker({"installations", "--csv"});
    // Looks for a row that begins with installation 1, below the heading line.
    EXPECT_NE(installations.out.find("\n1,"), std::string::npos) << installations.out;
}

TEST_P(EndToEndTest, AServerKilledInTheMiddleOfAnUploadLosesNothing) {
    ASSERT_EQ(qvl({"identify"}).status, 0);
    {
        ServeProcess server(engine.uri());
        ASSERT_TRUE(server.running());
        LoopbackClient client(server.port());
        const std::string bytes = log();
        const std::string request = clientRequest(
            "127.0.0.1", requestStream({}, std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
        // The head promises the full length, so the server is still waiting for the rest when it
        // is killed.
        client.send(request.substr(0, request.size() / 2));
        // A process ended by a signal reports the negated signal number. The object keeps its port
        // after the stop, so the update below reaches for an address where nothing listens.
        EXPECT_EQ(server.stop(SIGKILL), -SIGKILL);
        const auto refused = update(server);
        EXPECT_EQ(refused["message"], "Server unreachable (6274d).\nCheck configuration.") << refused;
    }
    const std::size_t recorded = logRecords();  // with the record of the failed exchange
    ServeProcess again(engine.uri());
    ASSERT_EQ(update(again)["result"], 0);
    const auto stored = events();
    EXPECT_EQ(stored.size(), recorded);
    // The half upload must not have left records of its own, so the stored count equals the log's
    // count and no key repeats.
    EXPECT_EQ(distinct(stored), recorded);
}

TEST_P(EndToEndTest, OnlyAValidlySignedInstallerIsPublishedAndAnOlderClientGetsIt) {
    // Two key pairs: the maker's, which publishing checks against, and another that makes a
    // well-formed signature by the wrong signer.
    SigningPublicKey key{}, otherKey{};
    ASSERT_EQ(generateSigningKey(home / "maker.key", key), kSuccess);
    ASSERT_EQ(generateSigningKey(home / "other.key", otherKey), kSuccess);
    writeFile(home / "setup.bin", std::string(5000, 'x'));
    ASSERT_EQ(signInstaller(home / "maker.key", home / "setup.bin", home / "signed.bin"), kSuccess);
    ASSERT_EQ(signInstaller(home / "other.key", home / "setup.bin", home / "foreign.bin"), kSuccess);
    // Checks against the maker's public key whatever the file, and returns only the exit status,
    // zero when published.
    const auto publish = [&](const char* file, const char* version) {
        return maker({"publish-installer", "--version", version, "--public-key", publicKeyHex(key),
                      (home / file).string()})
            .status;
    };
    EXPECT_NE(publish("setup.bin", "5.2.0"), 0);
    EXPECT_NE(publish("foreign.bin", "5.2.0"), 0);
    // The same file passes below with a version of three parts, so here the version alone is the
    // reason for the refusal.
    EXPECT_NE(publish("signed.bin", "5.2"), 0);
    ASSERT_EQ(publish("signed.bin", "5.2.0"), 0);

    ServeProcess server(engine.uri());
    // Asks as a client of the given program version, over a fresh connection, and returns the
    // response body.
    const auto answerTo = [&](std::uint32_t version) {
        LoopbackClient client(server.port());
        client.send(clientRequest("127.0.0.1", requestStream({.version = version}, {})));
        return LoopbackClient::body(client.receive());
    };
    const std::string signedInstaller = readFile(home / "signed.bin");
    // Version 5.2.0 compares as 0x05020000. The client at 0x05010002 is older and gets the
    // installer byte for byte; the one already at 0x05020000 gets none.
    EXPECT_NE(answerTo(0x05010002).find(signedInstaller), std::string::npos);
    EXPECT_EQ(answerTo(0x05020000).find(signedInstaller), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, EndToEndTest, ::testing::Values("sqlite", "postgresql"), engineName);

// The faults of one engine each: a disk that fills under SQLite, a PostgreSQL that stops.
class StoreFaultTest : public EndToEndTest {};

TEST_P(StoreFaultTest, AFullDiskRefusesTheExchangeAndTheNextOneStoresTheLogOnce) {
    // A log too large for what the disk has left: 20000 records of failed exchanges.
    std::string big;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        const auto record = updateErrorRecord(1'800'000'000 + i, 0x6274C);
        big.append(record.begin(), record.end());
    }
    writeFile(data / "log.dat", big);
    const std::string store = engine.uri().substr(7);
    ASSERT_EQ(maker({"installations"}).status, 0);  // the store made and migrated
    {
        ServeProcess full(engine.uri(), std::filesystem::file_size(store) + 64 * 1024);
        ASSERT_TRUE(full.running());
        const auto refused = update(full);
        EXPECT_EQ(refused["message"], "Access error (70006).\nTry later.") << refused;
    }
    EXPECT_EQ(logRecords(), 20001u);
    ServeProcess server(engine.uri());
    const auto stored = update(server);
    ASSERT_EQ(stored["result"], 0) << stored;
    EXPECT_EQ(log().size(), 16u);
    EXPECT_EQ(storedRecords(engine.uri()), std::make_pair(std::size_t{20001}, std::size_t{20001}));
}

// SQLite alone, because the server process writes its files itself; PostgreSQL's files are written
// by processes that the size limit does not reach.
INSTANTIATE_TEST_SUITE_P(Sqlite, StoreFaultTest, ::testing::Values("sqlite"), engineName);

TEST(PostgresqlFaultTest, AStoppedEngineRefusesTheExchangeAndTheNextOneStoresTheLogOnce) {
    TempDirectory home;
    // The cluster's directory must be reachable by the postgres user when the tests run as root.
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/scripts/postgresql";
    const std::string cluster = (home / "cluster").string();
    const QvlResult started = runProgram("/bin/bash", {script, "start", cluster});
    if (started.status != 0)
        GTEST_SKIP() << "no PostgreSQL of our own here: " << started.err;
    std::string uri = started.out.substr(0, started.out.find('\n')) + "/postgres";
    struct Stop {
        std::string script, cluster;
        ~Stop() { runProgram("/bin/bash", {script, "stop", cluster}); }
    } stopAtEnd{script, cluster};

    std::filesystem::path data = home / "program" / "Data";
    writeSampleDatabase(data);
    const auto qvl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--json", "--program-dir=" + (home / "program").string()});
        return runQvl(args, {"QUORVEL_SIMULATOR=g2", "HOME=" + home.path().string(),
                             "XDG_STATE_HOME=" + (home / "state").string(),
                             "XDG_DATA_HOME=" + (home / "share").string(),
                             "XDG_CONFIG_HOME=" + (home / "config").string(), "http_proxy=", "HTTP_PROXY="});
    };
    ServeProcess server(uri);
    ASSERT_TRUE(server.running());
    ASSERT_EQ(qvl({"identify"}).status, 0);
    ASSERT_EQ(runProgram("/bin/bash", {script, "stop", cluster}).status, 0);
    const auto refused = nlohmann::json::parse(qvl({"update", "--url", server.url()}).out);
    EXPECT_EQ(refused["message"], "Access error (70006).\nTry later.") << refused;
    const std::string kept = readFile(data / "log.dat");
    const std::size_t recorded =
        decodeEventLog({reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()}).size();
    ASSERT_EQ(runProgram("/bin/bash", {script, "resume", cluster}).status, 0);
    const auto stored = nlohmann::json::parse(qvl({"update", "--url", server.url()}).out);
    ASSERT_EQ(stored["result"], 0) << stored;
    EXPECT_EQ(storedRecords(uri), std::make_pair(recorded, recorded));
}

}  // namespace
}  // namespace quorvel::server::testing
