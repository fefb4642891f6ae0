/*
 * Exercises the setup functions against a generated catalogue: building a setup from the database,
 * describing it, writing it as JSON, reading it back and listing what a database lacks for it. One
 * catalogue and one loaded database serve the whole suite, and each test starts from the same
 * sample setup or from literal JSON text. The refusal tests check the error code together with the
 * detail text, since that text is what tells a reader which field to mend.
 */
#include "setup/setup_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/temp_directory.h"
#include "database/code_database.h"
#include "setup/setup_errors.h"
#include "simulator/sample_catalogue.h"

namespace quorvel::testing {
namespace {

// The sample catalogue's QX-3 Lite: three device keys.
constexpr std::uint32_t kRemote = 0x33440103;

// The catalogue is generated and loaded once, as no test here changes it. The members are static
// because the suite-wide set-up runs before there is a fixture object.
class SetupFileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        directory = new TempDirectory;
        std::string detail;
        // The fixed seed keeps the catalogue the same from run to run, which the tests need
        // because they name models 10000 to 10003 outright.
        ASSERT_EQ(writeSampleCatalogue({.models = 400, .seed = 1}, (*directory / "db.dat").string(), detail),
                  0u)
            << detail;
        database = new CodeDatabase;
        ASSERT_EQ(database->load((*directory / "db.dat").string()), 0u);
    }
    static void TearDownTestSuite() {
        // The database goes before the directory that holds the file it was loaded from, the
        // reverse of the order they were made in.
        delete database;
        delete directory;
    }

    static RemoteSetup sample() {
        // Codes are given for all eight keys although this remote has three, so makeSetup has to
        // drop the last five: 10002 on key 4 must vanish although it is a plausible model id. The
        // gap at key 2 shows that an empty key keeps its place and does not shift the later ones.
        return makeSetup(*database, kRemote, {10000, kSetupEmptyKey, 10001, 10002, 5, 6, 7, 8});
    }

    static TempDirectory* directory;
    static CodeDatabase* database;
};

TempDirectory* SetupFileTest::directory = nullptr;
CodeDatabase* SetupFileTest::database = nullptr;

TEST_F(SetupFileTest, MadeFromTheDatabaseAndReadBackWhole) {
    const RemoteSetup made = sample();
    EXPECT_EQ(made.remoteName, "QX-3 Lite");
    EXPECT_EQ(made.databaseDate, database->databaseDate());
    ASSERT_EQ(made.keyCount, 3u);
    // Keys the remote model does not have hold nothing, as in the main window.
    EXPECT_EQ(made.codes(), (SetupCodes{10000, kSetupEmptyKey, 10001, kSetupEmptyKey, kSetupEmptyKey,
                                        kSetupEmptyKey, kSetupEmptyKey, kSetupEmptyKey}));
    const ModelNames names = database->modelNames(10001);
    // The argument counts keys from 0 and the text counts them from 1, so index 2 reads "key 3".
    EXPECT_EQ(describeKey(made, 2), "key 3 (" + made.keys[2].label + "): model 10001 " +
                                        std::string(names.brandName.begin(), names.brandName.end()) + " " +
                                        std::string(names.modelName.begin(), names.modelName.end()));
    // Checked against the very database it was made from, a setup can lack nothing.
    EXPECT_TRUE(setupProblems(made, *database).empty());

    const auto file = *directory / "round.json";
    ASSERT_EQ(writeSetupFile(file, made), kSuccess);
    RemoteSetup read;
    std::string detail;
    ASSERT_EQ(readSetupFile(file, read, detail), kSuccess) << detail;
    EXPECT_EQ(read.remoteId, made.remoteId);
    EXPECT_EQ(read.remoteName, made.remoteName);
    EXPECT_EQ(read.databaseDate, made.databaseDate);
    EXPECT_EQ(read.keyCount, made.keyCount);
    EXPECT_EQ(read.codes(), made.codes());
    // codes() carries the model ids alone, so the saved names are compared one by one, including
    // those of the keys beyond keyCount.
    for (std::size_t k = 0; k < kSetupKeys; ++k) {
        EXPECT_EQ(read.keys[k].label, made.keys[k].label) << k;
        EXPECT_EQ(read.keys[k].brand, made.keys[k].brand) << k;
        EXPECT_EQ(read.keys[k].model, made.keys[k].model) << k;
    }
}

// Ids may be numbers or texts, decimal or with 0x, and -1 stands for an empty key. The optional
// names are left out here.
TEST_F(SetupFileTest, HandWrittenFileWithHexIdsAndKeysInAnyOrder) {
    RemoteSetup setup;
    std::string detail;
    ASSERT_EQ(parseSetup(R"({"formatVersion": 1, "remote": {"remoteId": "0x33440103"}, "databaseDate": 0,
                             "keys": [{"key": 3, "modelId": "10001"}, {"key": 1, "modelId": -1}]})",
                         setup, detail),
              kSuccess)
        << detail;
    EXPECT_EQ(setup.remoteId, kRemote);
    // Two entries give a count of 3: the highest key listed decides, not the number of entries.
    EXPECT_EQ(setup.keyCount, 3u);
    EXPECT_EQ(setup.codes()[2], 10001u);
    // Key 2 has no entry at all and reads the same as a key listed with -1.
    EXPECT_EQ(setup.codes()[1], kSetupEmptyKey);
}

// A text to refuse and the words its detail must begin with; the rest of the message is free to
// change.
struct DamagedCase {
    const char* text;
    const char* field;
};

TEST_F(SetupFileTest, DamagedFilesAreRefusedNamingTheField) {
    const std::string good = R"("remote": {"remoteId": 1}, "databaseDate": 2, "keys": [])";
    // Each text has one thing wrong, so the field named can only come from that check. Some sit
    // right at a limit: 4294967296 is one more than 32 bits hold, nine entries are one over eight,
    // and key 9 is one past the last. The nine entries are empty objects, so naming "keys" and not
    // "keys[0]" shows that the count is checked before the entries. In the last case -1 and
    // 0xFFFFFFFF are the same empty key written in two ways.
    const std::vector<DamagedCase> cases{
        {"[1, 2]", "the file is not a JSON object"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2, "keys": [)",
         "the file is not a JSON object"},
        {R"({"remote": {"remoteId": 1}, "databaseDate": 2, "keys": []})", "formatVersion: missing"},
        {R"({"formatVersion": 2, "remote": {"remoteId": 1}, "databaseDate": 2, "keys": []})",
         "formatVersion: 2 is newer"},
        {R"({"formatVersion": "one", "remote": {"remoteId": 1}, "databaseDate": 2, "keys": []})",
         "formatVersion: must be an integer"},
        {R"({"formatVersion": 1, "databaseDate": 2, "keys": []})", "remote: missing"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 4294967296}, "databaseDate": 2, "keys": []})",
         "remote.remoteId: must be"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1, "name": 7}, "databaseDate": 2, "keys": []})",
         "remote.name: must be a text"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": -2, "keys": []})",
         "databaseDate: must be"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2})", "keys: missing"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2, "keys": [{}, {}, {}, {}, {}, {},
            {}, {}, {}]})",
         "keys: must be a list of at most 8"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2, "keys": [{"key": 9, "modelId": 1}]})",
         "keys[0].key: must be a device key from 1 to 8"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2,
             "keys": [{"key": 1, "modelId": 1}, {"key": 1, "modelId": 2}]})",
         "keys[1].key: key 1 is given twice"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2, "keys": [{"key": 1}]})",
         "keys[0].modelId: missing"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2,
             "keys": [{"key": 1, "modelId": "12ab"}]})",
         "keys[0].modelId: must be"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2,
             "keys": [{"key": 1, "modelID": 5, "modelId": 5}]})",
         "keys[0].modelID: unknown field"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2, "keys": [7]})",
         "keys[0]: must be an object"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2, "keys": []})",
         "keys: no device key holds a model"},
        {R"({"formatVersion": 1, "remote": {"remoteId": 1}, "databaseDate": 2,
             "keys": [{"key": 1, "modelId": -1}, {"key": 2, "modelId": "0xFFFFFFFF"}]})",
         "keys: no device key holds a model"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts out filled with kRemote, while the texts with a usable id carry 1. A parser that
        // stored fields as it went would leave 1 behind and fail the last check below.
        RemoteSetup setup = sample();
        std::string detail;
        EXPECT_EQ(parseSetup(c.text, setup, detail), kSetupInvalid);
        EXPECT_TRUE(detail.starts_with(c.field)) << detail;
        EXPECT_EQ(setup.remoteId, kRemote) << "a refused file changes nothing";
    }
}

TEST_F(SetupFileTest, MissingAndOversizedFilesAreUnreadable) {
    RemoteSetup setup;
    std::string detail;
    EXPECT_EQ(readSetupFile(*directory / "none.json", setup, detail), kSetupUnreadable);
    EXPECT_NE(detail.find("none.json"), std::string::npos) << detail;
    // One byte over the limit. The content is only blanks, which would be kSetupInvalid if it were
    // parsed, so kSetupUnreadable shows that the size was judged first.
    writeFile(*directory / "big.json", std::string(kSetupFileLimit + 1, ' '));
    EXPECT_EQ(readSetupFile(*directory / "big.json", setup, detail), kSetupUnreadable);
    // A file that cannot be written is reported; nothing takes its place.
    writeFile(*directory / "plain", "x");
    // "plain" is an ordinary file, so no path can exist beneath it and the write has to fail on
    // any platform.
    EXPECT_EQ(writeSetupFile(*directory / "plain" / "setup.json", sample()), kSetupWriteFailed);
}

TEST_F(SetupFileTest, WhatTheDatabaseLacksIsNamedByKeyWithTheSavedNames) {
    RemoteSetup setup = sample();
    // 0x7FFFFFF0 is 2147483632 in the message below, an id far outside the 400 generated models.
    // The names can then only come from the setup itself.
    setup.keys[1] = {0x7FFFFFF0, "SAT", "OLDBRAND", "OLD-1"};
    // This model does exist, so its only fault is the key: the fifth on a remote with three.
    setup.keys[4] = {10003, "", "", ""};
    setup.keyCount = 5;
    const auto problems = setupProblems(setup, *database);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "key 2 (SAT): model 2147483632 OLDBRAND OLD-1 is not in the code database");
    EXPECT_EQ(problems[1],
              "key 5: model 10003 is on a key that remote 0x33440103 QX-3 Lite does not have (it has 3)");

    // The two earlier faults are still in the setup; front() checks that the unknown remote is
    // reported ahead of them.
    setup.remoteId = 0x12345678;
    setup.remoteName = "Gone";
    EXPECT_EQ(setupProblems(setup, *database).front(), "remote 0x12345678 Gone is not in the code database");
}

}  // namespace
}  // namespace quorvel::testing
