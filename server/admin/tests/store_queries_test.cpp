#include "server/admin/store_queries.h"

#include <gtest/gtest.h>

#include "server/admin/access.h"
#include "server/tests/engine_param.h"
#include "server/tests/server_test_support.h"
#include "server/update_store.h"

namespace quorvel::admin {
namespace {

using server::testing::append;
using server::testing::EngineStore;
using server::testing::requestStream;
using server::testing::RequestValues;
using server::testing::startRecord;
using server::testing::words;

// kNone fills the words of a record that hold no value.
constexpr std::uint32_t kG1Remote = 0x47310104, kG2Remote = 0x33440103, kNone = 0xFFFFFFFF;
constexpr std::int64_t kDay = 20800;  // 2026-12-13
// Records carry their time in 32 bits; 20800 days and 8 hours are 1797148800 seconds, which fits.
constexpr std::uint32_t kMorning = kDay * kSecondsPerDay + 8 * 3600;

std::vector<std::uint8_t> programmer(std::uint32_t time, std::uint32_t high, std::uint32_t low) {
    return words({kProgrammerRecord, time, high, low, 42});
}

// A G1 remote reports a fourth identity value, a G2 remote -1.
std::vector<std::uint8_t> run(std::uint32_t tag, std::uint32_t time, std::uint32_t result,
                              std::uint32_t remote, std::uint32_t code1, std::uint32_t code2 = kNone) {
    // After tag and time come thirteen words: the result at index 0, the remote at 3 and the
    // models of the first two keys at 5 and 6. The timeline test relies on these positions.
    return words({tag, time, result, 1, 2, remote, remote == kG2Remote ? kNone : 0xA10000, code1, code2,
                  kNone, kNone, kNone, kNone, kNone, kNone});
}

class StoreQueriesTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // An empty address means that the engine is not available here; the test is then skipped
        // and not failed.
        if (engine.uri().empty())
            GTEST_SKIP() << "no PostgreSQL here (QUORVEL_TEST_POSTGRESQL)";
        ASSERT_EQ(store.migrate(), std::nullopt);
    }

    // Takes a log through parsing and recording, and returns the id the store assigned, or the
    // given one if the answer names none. Pass 0 for a client that has no id yet. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::uint32_t exchange(std::uint32_t id, const std::vector<std::uint8_t>& log, std::int64_t at) {
        RequestValues values;
        values.id = id;
        // Kept in a member, so the bytes stay alive after the call, until the next exchange
        // replaces them.
        stream = requestStream(values, log);
        server::CheckRequest request;
        EXPECT_EQ(server::parseCheckRequest(stream, values.identity, values.code, request), 0u);
        const server::ExchangeOutcome outcome = store.recordExchange(request, at);
        EXPECT_TRUE(outcome.answer.has_value()) << outcome.error.message;
        return outcome.answer && outcome.answer->installationId ? *outcome.answer->installationId : id;
    }

    // Two installations: a G1 one with two programmers in one program run and a second run that logged none,
    // a G2 one with a failure; the first log sent twice, as a client whose answer was lost sends it.
    void fill() {
        // Eight records in all: two starts, two programmers, one identification and three
        // programming runs, of which the middle one fails.
        auto first = startRecord(kMorning);
        append(first, programmer(kMorning + 1, 0x0102, 0x0304));
        append(first, run(kIdentifyRecord, kMorning + 2, 0, kG1Remote, 7));
        append(first, run(kProgrammingRecord, kMorning + 3, 0, kG1Remote, 7, 9));
        append(first, programmer(kMorning + 4, 0x0105, 0x0000));
        append(first, run(kProgrammingRecord, kMorning + 5, 0x10200, kG1Remote, 7));
        append(first, startRecord(kMorning + kSecondsPerDay));
        append(first, run(kProgrammingRecord, kMorning + kSecondsPerDay + 1, 0, kG1Remote, 9));
        const std::uint32_t id = exchange(0, first, kMorning + kSecondsPerDay + 10);
        // The same bytes ten seconds later under the assigned id: one more exchange, but no new
        // records.
        exchange(id, first, kMorning + kSecondsPerDay + 20);

        auto second = startRecord(kMorning);
        append(second, run(kIdentifyRecord, kMorning + 1, 0, kG2Remote, 7));
        append(second, run(kProgrammingRecord, kMorning + 2, 0x10200, kG2Remote, 7));
        exchange(0, second, kMorning + 30);
    }

    const DateRange range{kDay - 1, kDay + 1};
    EngineStore engine{GetParam()};
    server::UpdateStore store{engine.uri(), 2};
    // Every day of the range is whole and past: its sums are kept.
    StoreQueries queries{engine.uri(), 1, [] { return (kDay + 30) * kSecondsPerDay; }};
    std::vector<std::uint8_t> stream;
};

TEST_P(StoreQueriesTest, OverviewCountsEachRecordOnce) {
    fill();
    const auto runs = queries.programmingRuns(range);
    ASSERT_TRUE(runs);
    // One row per day and family, by day and then family. The identifications succeeded too but
    // are not counted as programming runs.
    ASSERT_EQ(runs->size(), 3u);
    EXPECT_EQ((*runs)[0].day, kDay);
    EXPECT_EQ((*runs)[0].family, "G1");
    EXPECT_EQ((*runs)[0].runs.succeeded, 1);
    EXPECT_EQ((*runs)[0].runs.failed, 1);
    EXPECT_EQ((*runs)[1].family, "G2");
    EXPECT_EQ((*runs)[1].runs.failed, 1);
    EXPECT_EQ((*runs)[2].day, kDay + 1);
    EXPECT_EQ((*runs)[2].runs.succeeded, 1);

    const auto exchanges = queries.exchangesPerDay(range);
    ASSERT_TRUE(exchanges);
    ASSERT_EQ(exchanges->size(), 2u);
    // Exchanges are counted on the day they were received, not the day of their records: the G2
    // log came on kDay, and the G1 log came twice on the day after.
    EXPECT_EQ((*exchanges)[0].count, 1);
    EXPECT_EQ((*exchanges)[1].count, 2);
    EXPECT_EQ(queries.installationsSeenSince(kMorning), 2);
    // The G2 installation was last seen at kMorning + 30, so a cut-off at + 60 leaves the G1 one.
    EXPECT_EQ(queries.installationsSeenSince(kMorning + 60), 1);
    const auto versions = queries.programVersions(range);
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 1u);
    // Installations are counted here, not exchanges, so the log sent twice adds one.
    EXPECT_EQ((*versions)[0].installations, 2);
}

TEST_P(StoreQueriesTest, RemotesModelsCodesAndFirmware) {
    fill();
    const auto identified = queries.remotesIdentified(range, 10);
    ASSERT_TRUE(identified);
    EXPECT_EQ(identified->size(), 2u);

    // Key 1 held model 7 in one successful run and model 9 in another; key 2 model 9 once.
    const auto byKey = queries.modelsByKey(range, 5);
    ASSERT_TRUE(byKey);
    // The answer numbers keys from 0, so the three rows are key 0 with 7, key 0 with 9 and key 1
    // with 9. Failed runs are left out.
    ASSERT_EQ(byKey->size(), 3u);
    EXPECT_EQ((*byKey)[0].key, 0);
    EXPECT_EQ((*byKey)[2].key, 1);
    EXPECT_EQ((*byKey)[2].modelId, 9u);

    const auto failing = queries.failingModels(range, 10);
    ASSERT_TRUE(failing);
    // Model 7 failed once on each remote and succeeded once on the G1 one. Model 9 has no failure
    // and so no row.
    ASSERT_EQ(failing->size(), 1u);
    EXPECT_EQ((*failing)[0].modelId, 7u);
    EXPECT_EQ((*failing)[0].runs.failed, 2);
    EXPECT_EQ((*failing)[0].runs.succeeded, 1);

    const auto codes = queries.errorCodes(range);
    ASSERT_TRUE(codes);
    ASSERT_EQ(codes->size(), 1u);
    EXPECT_EQ((*codes)[0].code, 0x10200u);
    EXPECT_EQ((*codes)[0].count, 2);

    // Each run goes to the programmer its program run logged last; a new start forgets it.
    const auto firmware = queries.firmwareRuns(range);
    ASSERT_TRUE(firmware);
    // The first run follows programmer 0x0102 and the failed one follows 0x0105. The next day's
    // run comes after a new start, and the G2 log names no programmer, so these two share the row
    // with version 0.
    ASSERT_EQ(firmware->size(), 3u);
    EXPECT_EQ((*firmware)[0].versionHigh, 0x0105u);
    EXPECT_EQ((*firmware)[0].runs.failed, 1);
    EXPECT_EQ((*firmware)[1].versionHigh, 0x0102u);
    EXPECT_EQ((*firmware)[1].versionLow, 0x0304u);
    EXPECT_EQ((*firmware)[1].runs.succeeded, 1);
    EXPECT_EQ((*firmware)[2].versionHigh, 0u);  // not logged: the second run and the G2 installation
    EXPECT_EQ((*firmware)[2].runs.runs(), 2);
}

// The answers that the kept day sums serve, as one text to compare, the sums kept first as a page keeps
// them.
std::string summedAnswers(StoreQueries& q, const DateRange& range) {
    q.keepDaySums(range);
    std::string out;
    for (const KeyModelCount& m : q.modelsByKey(range, 5).value_or(std::vector<KeyModelCount>{}))
        out += "key " + std::to_string(m.key) + " " + std::to_string(m.modelId) + ":" +
               std::to_string(m.count) + "; ";
    for (const ModelRuns& m : q.failingModels(range, 10).value_or(std::vector<ModelRuns>{}))
        out += "failing " + std::to_string(m.modelId) + ":" + std::to_string(m.runs.succeeded) + "/" +
               std::to_string(m.runs.failed) + "; ";
    for (const FirmwareRuns& f : q.firmwareRuns(range).value_or(std::vector<FirmwareRuns>{}))
        out += "firmware " + std::to_string(f.versionHigh) + "." + std::to_string(f.versionLow) + ":" +
               std::to_string(f.runs.succeeded) + "/" + std::to_string(f.runs.failed) + "; ";
    return out;
}

TEST_P(StoreQueriesTest, KeptDaySumsAgreeWithTheRunsAndFollowALateUpload) {
    fill();
    // On day kDay no day of the range with runs is whole yet: everything is counted from the runs.
    StoreQueries live{engine.uri(), 1, [] { return kDay * kSecondsPerDay + 3600; }};
    const std::string expected = summedAnswers(live, range);
    ASSERT_NE(expected, "");
    EXPECT_EQ(summedAnswers(queries, range), expected);
    server::SqlResult kept;
    ASSERT_EQ(store.query("SELECT day, runs FROM run_days ORDER BY day", {}, kept), std::nullopt);
    ASSERT_EQ(kept.rows.size(), 2u);
    EXPECT_EQ(kept.rows[0].integer(1), 3);               // kDay's three runs
    EXPECT_EQ(summedAnswers(queries, range), expected);  // now read from the sums

    // A log that arrives late adds a failed run with model 9 to the summed day kDay.
    auto late = startRecord(kMorning + 100);
    append(late, programmer(kMorning + 101, 0x0102, 0x0304));
    append(late, run(kProgrammingRecord, kMorning + 102, 0x10300, kG1Remote, 9, 11));
    exchange(0, late, (kDay + 3) * kSecondsPerDay);
    const std::string after = summedAnswers(live, range);
    EXPECT_NE(after, expected);
    EXPECT_NE(after.find("failing 9:2/1"), std::string::npos) << after;
    EXPECT_EQ(summedAnswers(queries, range), after);
    ASSERT_EQ(
        store.query("SELECT runs FROM run_days WHERE day = ?", std::vector<server::SqlValue>{kDay}, kept),
        std::nullopt);
    EXPECT_EQ(kept.rows.at(0).integer(0), 4);
}

TEST_P(StoreQueriesTest, AnInstallationsTimelineAndExchanges) {
    fill();
    const auto rows = queries.installations(range, 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].exchanges, 2);  // the latest seen first
    const std::uint32_t id = (*rows)[0].id;
    const auto timeline = queries.timeline(id, range, 100);
    ASSERT_TRUE(timeline);
    // Eight and not sixteen: the log sent twice is stored once, though both exchanges are listed.
    ASSERT_EQ(timeline->size(), 8u);
    // The newest record comes first, here the next day's run with model 9 at index 5; tag and time
    // are not among the words.
    EXPECT_EQ(timeline->front().tag, kProgrammingRecord);
    EXPECT_EQ(timeline->front().words.size(), 13u);
    EXPECT_EQ(timeline->front().words[5], 9u);
    EXPECT_EQ(timeline->back().tag, kStartRecord);
    EXPECT_EQ(queries.exchangesOf(id, range, 10)->size(), 2u);
    // The outer optional says that the query worked, the inner one that there is no such
    // installation.
    EXPECT_FALSE(queries.installation(999)->has_value());
}

TEST_P(StoreQueriesTest, AccessRecordsSharedThroughTheStore) {
    std::optional<std::string> hash;
    // Having no password yet is a valid answer: the call succeeds and leaves hash empty.
    ASSERT_TRUE(queries.readPasswordHash(hash));
    EXPECT_FALSE(hash);
    ASSERT_TRUE(queries.addSession("k1", 1000));
    bool open = false;
    ASSERT_TRUE(queries.sessionOpen("k1", 999, open));
    EXPECT_TRUE(open);
    ASSERT_TRUE(queries.sessionOpen("k1", 1000, open));
    EXPECT_FALSE(open);  // expired
    ASSERT_TRUE(queries.writePasswordHash("$argon2id$one"));
    ASSERT_TRUE(queries.writePasswordHash("$argon2id$two"));
    ASSERT_TRUE(queries.readPasswordHash(hash));
    EXPECT_EQ(hash, "$argon2id$two");
    // Asked with time 0, so expiry cannot be what closes the session.
    ASSERT_TRUE(queries.sessionOpen("k1", 0, open));
    EXPECT_FALSE(open);  // a new password ends every session

    std::int64_t count = 0;
    ASSERT_TRUE(queries.addLoginFailure("10.0.0.1", 100, 0));
    ASSERT_TRUE(queries.addLoginFailure("10.0.0.1", 200, 0));
    ASSERT_TRUE(queries.addLoginFailure("10.0.0.2", 200, 0));
    ASSERT_TRUE(queries.loginFailuresSince("10.0.0.1", 150, count));
    // The failure at 100 is too early and the third one belongs to another address.
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(queries.addLoginFailure("10.0.0.1", 300, 250));  // forgets those before 250
    ASSERT_TRUE(queries.loginFailuresSince("10.0.0.1", 0, count));
    // Although everything since 0 is asked for, the failures at 100 and 200 are gone and the one
    // at 300 remains.
    EXPECT_EQ(count, 1);
}

TEST_P(StoreQueriesTest, AStoreThatCannotBeOpenedAnswersNothing) {
    // One address per engine that cannot be opened: a file in a directory that does not exist, or
    // a port where no server is expected.
    StoreQueries lost(GetParam() == "sqlite" ? "sqlite:/nonexistent/directory/store.sqlite"
                                             : "postgresql://nobody@127.0.0.1:1/none",
                      1);
    EXPECT_FALSE(lost.exchangesPerDay(range));
    bool open = true;
    // The return value reports the failure, and lastError() then holds a text for it.
    EXPECT_FALSE(lost.sessionOpen("k", 0, open));
    EXPECT_FALSE(lost.lastError().empty());
}

// Runs each test above once per engine, with the engine's name as the parameter.
INSTANTIATE_TEST_SUITE_P(Engines, StoreQueriesTest, ::testing::Values("sqlite", "postgresql"),
                         server::testing::engineName);

}  // namespace
}  // namespace quorvel::admin
