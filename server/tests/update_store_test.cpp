#include "server/update_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <tuple>

#include "server/content_digest.h"
#include "server/migrations.h"
#include "server/tests/engine_param.h"
#include "server/tests/server_test_support.h"
#include "update/event_log_reader.h"

namespace quorvel::server::testing {
namespace {

class UpdateStoreTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // The members are built before SetUp runs, so the store already exists here with an empty
        // URI; skipping first keeps migrate from using it.
        if (engine.uri().empty())
            GTEST_SKIP() << "no PostgreSQL here (QUORVEL_TEST_POSTGRESQL)";
        ASSERT_EQ(store.migrate(), std::nullopt);
    }

    // One exchange of a client with this Id and log, as the service stores it.
    ExchangeOutcome exchange(std::uint32_t id, const std::vector<std::uint8_t>& log,
                             RequestValues values = {}) {
        values.id = id;
        stream = requestStream(values, log);
        CheckRequest request;
        EXPECT_EQ(parseCheckRequest(stream, values.identity, values.code, request), 0u);
        // Each exchange gets a later time than the one before; the first is received at
        // 1800000001.
        ExchangeOutcome outcome = store.recordExchange(request, ++now);
        EXPECT_TRUE(outcome.answer.has_value()) << outcome.error.message;
        return outcome;
    }

    // Gives -1 when no row came back, a value COUNT(*) cannot produce, so a failed query is not
    // taken for an empty table.
    std::int64_t count(const std::string& sql) {
        SqlResult result;
        EXPECT_EQ(store.query(sql, {}, result), std::nullopt);
        return result.rows.empty() ? -1 : result.rows[0].integer(0);
    }

    // Must stay declared before the store: members are built in this order and destroyed in
    // reverse, and the store takes its URI from here.
    EngineStore engine{GetParam()};
    UpdateStore store{engine.uri(), 2};
    std::vector<std::uint8_t> stream;
    std::int64_t now = 1'800'000'000;
};

TEST_P(UpdateStoreTest, ANewInstallationGetsAnIdAndItsLogIsStoredBeforeTheDeleteOrder) {
    auto log = startRecord(10);
    append(log, updateErrorRecord(11, 0x6274D));
    const auto first = exchange(0, log);
    ASSERT_TRUE(first.answer->installationId);
    EXPECT_EQ(*first.answer->installationId, 1u);
    EXPECT_EQ(first.newEvents, 2);
    ASSERT_TRUE(first.answer->deleteLog);
    EXPECT_EQ(count("SELECT SUM(record_count) FROM event_spans WHERE installation_id = 1"), 2);

    const auto second = exchange(0, startRecord(99));
    EXPECT_EQ(*second.answer->installationId, 2u);
}

TEST_P(UpdateStoreTest, TheSameLogSentAgainIsStoredOnce) {
    const std::uint32_t id = *exchange(0, {}).answer->installationId;
    auto log = startRecord(10, id);
    append(log, updateErrorRecord(11, 1));
    EXPECT_EQ(exchange(id, log).newEvents, 2);
    // The answer was lost: the client kept its log and wrote one more record.
    append(log, updateErrorRecord(12, 2));
    const auto again = exchange(id, log);
    EXPECT_EQ(again.newEvents, 1);
    EXPECT_TRUE(again.answer->deleteLog);
    EXPECT_FALSE(again.answer->installationId);
    EXPECT_EQ(count("SELECT SUM(record_count) FROM event_spans"), 3);
}

TEST_P(UpdateStoreTest, ANewInstallationWhoseAnswerWasLostGetsTheSameIdAgain) {
    auto log = startRecord(10);
    const auto first = exchange(0, log);
    append(log, updateErrorRecord(20, 0x6274C));
    // The search compares only as many bytes as the first log had, so the record appended since
    // does not hide the match.
    const auto retry = exchange(0, log);
    EXPECT_EQ(retry.answer->installationId, first.answer->installationId);
    EXPECT_EQ(retry.newEvents, 1);
    // Once the client has come back with its Id, the same first log is another installation's.
    exchange(*first.answer->installationId, logDeletedRecord(30, *first.answer->installationId, 1));
    EXPECT_NE(exchange(0, log).answer->installationId, first.answer->installationId);
}

TEST_P(UpdateStoreTest, ALogHoldingOnlyItsDeletionIsNotOrderedDeletedAgain) {
    // The start record is news, so this first answer orders deletion with value 1, the value the
    // deletion record below carries.
    const std::uint32_t id = *exchange(0, startRecord(1)).answer->installationId;
    const auto deleted = logDeletedRecord(5, id, 1);
    const auto quiet = exchange(id, deleted);
    EXPECT_FALSE(quiet.answer->deleteLog);
    auto more = deleted;
    append(more, startRecord(6, id));
    // The deletion record names value 1, so both records are filed under generation 1, while the
    // order given now carries 2.
    const auto news = exchange(id, more);
    ASSERT_TRUE(news.answer->deleteLog);
    EXPECT_EQ(news.newEvents, 1);  // the deletion record came with the quiet exchange already
    // The next log belongs to the generation of that order: its offsets start again without clashing.
    auto next = logDeletedRecord(7, id, *news.answer->deleteLog);
    append(next, startRecord(8, id));
    EXPECT_EQ(exchange(id, next).newEvents, 2);
}

// A client that sends again before its first exchange is answered: whichever commits first stores the log,
// the other finds it stored, and neither fails. The same for the decoded programming runs.
TEST_P(UpdateStoreTest, TwoExchangesOfOneLogAtOnceStoreItOnce) {
    const std::uint32_t id = *exchange(0, {}).answer->installationId;
    for (std::uint32_t generation = 1; generation <= 8; ++generation) {
        auto log = logDeletedRecord(10, id, generation);
        append(log, startRecord(11, id));
        append(log, words({kProgrammingRecord, 12, 0, 3, 2, 0x33440103, 0}));
        for (int key = 0; key < 8; ++key)
            append(log, words({0xFFFFFFFF}));
        const auto sent = requestStream({.id = id}, log);
        CheckRequest request;
        ASSERT_EQ(parseCheckRequest(sent, build::kClientIdentity, build::kClientCode, request), 0u);
        std::latch ready(2);
        ExchangeOutcome outcomes[2];
        std::thread other([&] {
            ready.arrive_and_wait();
            outcomes[1] = store.recordExchange(request, now);
        });
        ready.arrive_and_wait();
        outcomes[0] = store.recordExchange(request, now);
        other.join();
        for (const auto& outcome : outcomes)
            EXPECT_TRUE(outcome.answer.has_value()) << outcome.error.message;
        EXPECT_EQ(outcomes[0].newEvents + outcomes[1].newEvents, 3);
    }
    EXPECT_EQ(count("SELECT SUM(record_count) FROM event_spans"), 8 * 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM remote_runs"), 8);
}

// A record the end of the log cuts off is kept as it came, never completed by guess; the complete record
// that the client later sends in its place is kept beside it. Sending either log again adds nothing.
TEST_P(UpdateStoreTest, ADamagedTailIsKeptAsSuchAndTheCompleteRecordBesideIt) {
    const std::uint32_t id = *exchange(0, {}).answer->installationId;
    auto log = startRecord(10, id);
    const std::size_t at = log.size();
    const auto tail = updateErrorRecord(11, 1);
    auto damaged = log;
    damaged.insert(damaged.end(), tail.begin(), tail.begin() + 6);
    append(log, tail);
    append(log, updateErrorRecord(12, 2));
    const std::int64_t stored[] = {exchange(id, damaged).newEvents, exchange(id, damaged).newEvents,
                                   exchange(id, log).newEvents, exchange(id, log).newEvents};
    EXPECT_THAT(stored, ::testing::ElementsAre(2, 0, 2, 0));

    SqlResult rows;
    ASSERT_EQ(store.events({}, rows), std::nullopt);
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t, std::size_t>> listed;
    for (const SqlRow& row : rows.rows)
        listed.emplace_back(row.integer(2), row.text(4), row.integer(6), row.bytes(7).size());
    const auto offset = static_cast<std::int64_t>(at);
    EXPECT_THAT(
        listed,
        ::testing::ElementsAre(
            std::make_tuple(0, "start", 0, at), std::make_tuple(offset, "updateError", 1, std::size_t{6}),
            std::make_tuple(offset, "updateError", 0, tail.size()),
            std::make_tuple(offset + static_cast<std::int64_t>(tail.size()), "updateError", 0, tail.size())));
    EXPECT_TRUE(rows.rows[1].isNull(5));  // the cut-off record came without its whole time
}

// A store of the version that kept one row per record: its records list as before the upgrade, and they
// are the records an exchange compares a log with, so a log sent again after the upgrade adds only its new
// record.
TEST_P(UpdateStoreTest, AStoreOfOneRowPerRecordUpgradesWithItsRecordsIntact) {
    EngineStore old{GetParam()};
    std::string error;
    auto sql = openSqlConnection(old.uri(), error);
    ASSERT_TRUE(sql) << error;
    ASSERT_EQ(server::migrate(*sql, 5), std::nullopt);
    const SqlValue seen[] = {now, now};
    ASSERT_EQ(
        sql->execute("INSERT INTO installations (id, first_seen, last_seen, exchanges, program_version, "
                     "database_date, programming_count, language, log_generation, first_log_length, "
                     "confirmed) VALUES (7, ?, ?, 1, 0, 0, 0, 0, 2, 0, 1)",
                     seen),
        std::nullopt);
    const auto start = startRecord(10, 7);
    const auto error1 = updateErrorRecord(11, 1);
    const std::vector<std::uint8_t> cut(error1.begin(), error1.begin() + 6);
    const auto deleted = logDeletedRecord(20, 7, 1);
    const auto start2 = startRecord(21, 7);
    struct Old {
        std::int64_t generation, offset;
        std::vector<std::uint8_t> raw;
        std::string kind;
        SqlValue time;
        std::int64_t cutOff, receivedAt;
    };
    const auto size = static_cast<std::int64_t>(start.size());
    const Old rows[] = {
        {0, 0, start, "start", std::int64_t{10}, 0, 100},
        {0, size, cut, "updateError", SqlValue{}, 1, 100},
        {0, size, error1, "updateError", std::int64_t{11}, 0, 200},
        {1, 0, deleted, "logDeleted", std::int64_t{20}, 0, 300},
        {1, static_cast<std::int64_t>(deleted.size()), start2, "start", std::int64_t{21}, 0, 300}};
    std::vector<std::vector<SqlValue>> expected;
    for (const Old& row : rows) {
        const quorvel::LogRecord record = decodeEventLog(row.raw).at(0);
        const std::vector<SqlValue> values = {std::int64_t{7},
                                              row.generation,
                                              row.offset,
                                              contentDigest(row.raw),
                                              row.raw,
                                              std::int64_t{record.tag},
                                              row.kind,
                                              row.time,
                                              std::int64_t{record.words.empty() ? 0 : record.words[0]},
                                              row.cutOff,
                                              row.receivedAt};
        ASSERT_EQ(
            sql->execute("INSERT INTO events (installation_id, generation, log_offset, raw_digest, raw, "
                         "tag, kind, event_time, word1, cut_off, received_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         values),
            std::nullopt);
        expected.push_back({std::int64_t{7}, row.generation, row.offset, row.receivedAt, row.kind, row.time,
                            row.cutOff, row.raw});
    }
    ASSERT_EQ(server::migrate(*sql), std::nullopt);

    UpdateStore upgraded{old.uri(), 1};
    SqlResult listed;
    ASSERT_EQ(upgraded.events({}, listed), std::nullopt);
    std::vector<std::vector<SqlValue>> got;
    for (const SqlRow& row : listed.rows)
        got.push_back(row.values);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) {
        return std::tie(a[1], a[2]) < std::tie(b[1], b[2]);
    }));
    // The cut-off record and the complete one at its offset may list in either order, as before.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    auto grown = start;
    append(grown, error1);
    append(grown, updateErrorRecord(12, 2));
    const auto sent = requestStream({.id = 7}, grown);
    CheckRequest request;
    ASSERT_EQ(parseCheckRequest(sent, build::kClientIdentity, build::kClientCode, request), 0u);
    const ExchangeOutcome outcome = upgraded.recordExchange(request, now);
    ASSERT_TRUE(outcome.answer) << outcome.error.message;
    EXPECT_EQ(outcome.newEvents, 1);
}

TEST_P(UpdateStoreTest, AProgrammingCountIsSentOnceWithASave) {
    const std::uint32_t id = *exchange(0, {}).answer->installationId;
    bool found = false;
    ASSERT_EQ(store.setProgrammingCount(id, 17, found), std::nullopt);
    EXPECT_TRUE(found);
    // The exchange that hands out the count also clears it, so the one after it finds nothing
    // pending.
    EXPECT_EQ(exchange(id, {}).answer->programmingCount, 17u);
    EXPECT_FALSE(exchange(id, {}).answer->programmingCount);
    // An unknown Id is not an error: the update changes no row and only the flag tells.
    ASSERT_EQ(store.setProgrammingCount(id + 100, 1, found), std::nullopt);
    EXPECT_FALSE(found);
}

TEST_P(UpdateStoreTest, OnlyAClientWithAnOlderFileGetsTheNewestPublished) {
    const std::vector<std::uint8_t> older(100, 1), newer(200, 2), installer(50, 3);
    ASSERT_EQ(store.publishFile(kDatabaseFileKind, 2000, older, now), std::nullopt);
    ASSERT_EQ(store.publishFile(kDatabaseFileKind, 3000, newer, now), std::nullopt);
    ASSERT_EQ(store.publishFile(kInstallerFileKind, 0x05020000, installer, now), std::nullopt);

    // 2500 lies between the two published dates, so the client is behind only the second and gets
    // that one directly.
    const auto old = exchange(0, {}, {.version = 0x05010002, .databaseDate = 2500});
    EXPECT_EQ(old.answer->database, newer);
    EXPECT_EQ(old.answer->installer, installer);
    EXPECT_EQ(old.answer->newestDatabaseDate, 3000u);
    // Equal is not older: no content is sent, but the newest numbers are still reported.
    const auto current = exchange(0, {}, {.version = 0x05020000, .databaseDate = 3000});
    EXPECT_TRUE(current.answer->database.empty());
    EXPECT_TRUE(current.answer->installer.empty());
    EXPECT_EQ(current.answer->newestProgramVersion, 0x05020000u);
}

TEST_P(UpdateStoreTest, AnIdTheStoreNeverGaveIsKeptAndNotGivenAgain) {
    // The store takes the client's Id 1 as it is while its own counter still stands at 0.
    exchange(1, startRecord(1, 1));
    EXPECT_FALSE(exchange(1, {}).answer->installationId);
    // The counter yields 1 first, which is taken, so the store tries again and gives 2.
    EXPECT_EQ(exchange(0, {}).answer->installationId, 2u);
}

TEST_P(UpdateStoreTest, MigratingTwiceChangesNothingAndReadingQueriesCannotWrite) {
    ASSERT_EQ(store.migrate(), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations"),
              static_cast<std::int64_t>(migrations().size()));
    SqlResult result;
    EXPECT_NE(store.query("DELETE FROM installations", {}, result), std::nullopt);
    // Parameters stay parameters, whatever they hold.
    const SqlValue hostile = std::string("1; DROP TABLE events; --");
    ASSERT_EQ(
        store.query("SELECT COUNT(*) FROM installations WHERE CAST(id AS TEXT) = ?", {&hostile, 1}, result),
        std::nullopt);
    EXPECT_EQ(result.rows.at(0).integer(0), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM event_spans"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, UpdateStoreTest, ::testing::Values("sqlite", "postgresql"), engineName);

TEST(MigrationStatementsTest, SplitsAtLineEndSemicolonsAndDropsComments) {
    const auto statements =
        migrationStatements("-- a note\nCREATE TABLE a (x TEXT);\n\nINSERT INTO a\n  VALUES ('y');\n");
    // Asserted rather than expected, because the lines below index both elements.
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0], "CREATE TABLE a (x TEXT);\n");
    EXPECT_EQ(statements[1], "INSERT INTO a\n  VALUES ('y');\n");
}

}  // namespace
}  // namespace quorvel::server::testing
