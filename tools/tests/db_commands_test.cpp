/*
 * Runs the qvl program on a small catalogue and checks its exit status, output and files. Before
 * each test the fixture writes the JSON source and builds a database from it, so a broken build
 * command fails them all. The tests then dump and rebuild that database, query it, damage it, feed
 * the builder bad sources and let the program find the database by itself. Expected values come
 * from the source text at the top, so a change there has to be followed through the tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

using Json = nlohmann::json;

// A small catalogue source; the layout module is given in the linker's readable form on purpose.
const char* kSource = R"({
  "date": 1700000000,
  "brands": [{"id": 10, "name": "ALDER"}, {"id": 11, "name": "ALDEN", "main": 10}, {"id": 12, "name": ""}],
  "deviceTypes": [{"mask": 1, "name": "TV"}, {"mask": 2, "name": ""}, {"mask": 4, "name": "SAT"}],
  "models": [
    {"id": 100, "brand": 10, "types": 1, "code": 501, "name": "XR 40.B"},
    {"id": 101, "brand": 11, "types": 4, "code": 502, "name": "AL-200", "keyDoc": 4},
    {"id": 102, "brand": 12, "types": 1, "code": 501, "name": "HIDDEN"}
  ],
  "codes": [{"code": 501, "family": 1, "transmit": [1001, 0, 0, 0], "layoutBase": 2000}],
  "remotes": [
    {"remoteId": "0x11220001", "family": 1, "layoutOffset": 3, "name": "R1", "keys": ["TV", "SAT"]},
    {"remoteId": "0x11220001", "family": 2, "name": "R1 again", "keys": ["X"]}
  ],
  "messages": [{"id": 5, "repeatMinutes": 60, "text": "Hi",
                "picture": {"width": 1, "height": 1, "pixels": "aabbcc"}}, {"id": 7, "text": "Seven"}],
  "modules": {"first": [{"id": 1001, "hex": "0102"}],
              "second": [{"id": 2000, "hex": "50436461000100000100000000000000aa000000"}]}
})";

// Gives each test its own directory, source file and freshly built database, so a test may
// overwrite or damage them without affecting the others.
class DbCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of each
        // other's files.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("qvl_db_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        source = (dir / "source.json").string();
        database = (dir / "db.dat").string();
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the build reads it.
        std::ofstream(source) << kSource;
        const auto built = runQvl({"db", "build", source, "-o", database});
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
        // database that was not built.
        ASSERT_EQ(built.status, 0) << built.err;
    }

    // Runs a command with --json in front and parses its output. It expects status 0, so it suits
    // only commands that succeed; queries that find nothing are among them. A fatal assertion
    // cannot be used here because the function returns a value.
    Json json(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--json"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = runQvl(all);
        EXPECT_EQ(result.status, 0) << result.err;
        return Json::parse(result.out);
    }

    std::filesystem::path dir;
    std::string source;
    std::string database;
};

std::string readAll(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, since the callers compare whole database
    // files.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the full circle: database to JSON, JSON to a second database, then compares both the files
// and their dumps.
TEST_F(DbCommands, DumpAndBuildKeepTheCatalogue) {
    const auto dumped = runQvl({"db", "dump", database});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const Json catalogue = Json::parse(dumped.out);
    EXPECT_EQ(catalogue["models"][1]["name"], "AL-200");
    EXPECT_EQ(catalogue["brands"][1]["main"], 10);
    // The source gives this brand no main entry, and the dump says so with null. The builder must
    // accept that null again below.
    EXPECT_TRUE(catalogue["brands"][0]["main"].is_null());
    EXPECT_EQ(catalogue["modules"]["first"][0]["hex"], "0102");
    // The source gives this module as hex, yet the dump describes it as a layout, so the rebuild
    // goes through the other input form.
    EXPECT_TRUE(catalogue["modules"]["second"][0].contains("layout"));

    const std::string again = (dir / "again.json").string();
    std::ofstream(again) << dumped.out;
    const std::string rebuilt = (dir / "rebuilt.dat").string();
    ASSERT_EQ(runQvl({"db", "build", again, "-o", rebuilt}).status, 0);
    // Equal bytes are the stronger check: a field that the dump left out would show here even if
    // both dumps agreed.
    EXPECT_EQ(readAll(rebuilt), readAll(database));
    EXPECT_EQ(Json::parse(runQvl({"db", "dump", rebuilt}).out), catalogue);
}

// The date in the source must come back both as the date of the database and as that of a single
// table.
TEST_F(DbCommands, InfoShowsTablesAndDate) {
    const Json info = json({"db", "info", database});
    EXPECT_EQ(info["databaseDate"], 1700000000);
    EXPECT_EQ(info["formatVersion"], 0x4FE50000);
    EXPECT_EQ(info["tables"][1]["count"], 3);
    EXPECT_EQ(info["tables"][1]["recordSize"], 28);
    EXPECT_EQ(info["tables"][17]["byteLength"], info["tables"][17]["contentBytes"]);
    EXPECT_EQ(info["tables"][5]["date"], 1700000000);
}

TEST_F(DbCommands, CatalogueQueries) {
    // A brand with a main brand is listed with that brand in brackets, and the brand with an empty
    // name is left out. The extra parentheses keep the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(json({"brands", "--db", database})["brands"], (Json{"ALDEN [ALDER]", "ALDER"}));

    const Json types = json({"types", "--db", database});
    // Three types are in the source, but the one with mask 2 has an empty name and stays hidden.
    // There are 16 boxes whatever the source holds, and mask 4, which is 1 << 2, lands at position
    // 2.
    EXPECT_EQ(types["shown"], 2);
    EXPECT_EQ(types["boxes"].size(), 16u);
    EXPECT_EQ(types["boxes"][2], (Json{{"position", 2}, {"shown", true}, {"caption", "SAT"}, {"value", 4}}));
    EXPECT_EQ(types["boxes"][1]["shown"], false);

    // The brand is given as the brand list shows it, but in lower case, and must still match. With
    // the slash ignored, al/2 finds AL-200.
    const Json rows =
        json({"search", "--db", database, "--brand", "alden [alder]", "--model", "al/2", "--ignore", "/"});
    ASSERT_EQ(rows["rows"].size(), 1u);
    // The row shows the brand without its main brand, and hasKeyAssignment is true because the
    // source gives this model a keyDoc.
    EXPECT_EQ(rows["rows"][0], (Json{{"row", 1},
                                     {"typeName", "SAT"},
                                     {"brand", "ALDEN"},
                                     {"model", "AL-200"},
                                     {"code", 502},
                                     {"hasKeyAssignment", true},
                                     {"modelId", 101},
                                     {"background", 0xC0C0C0},
                                     {"textColour", 0}}));
    EXPECT_EQ(json({"search", "--db", database, "--types", "0x1", "--max", "1"})["rows"].size(), 1u);
    // A maximum of 0 means no rows, not an unlimited search.
    EXPECT_EQ(json({"search", "--db", database, "--max", "0"})["rows"].size(), 0u);
    // Like the IgnoreChar setting, at most 15 characters.
    EXPECT_EQ(runQvl({"search", "--db", database, "--ignore", "1234567890123456"}).status, 2);

    EXPECT_EQ(
        json({"model", "--db", database, "101"}),
        (Json{
            {"found", true}, {"brandName", "ALDEN"}, {"modelName", "AL-200"}, {"keyAssignmentDocument", 4}}));
    // The -1 must be read as a model id and not as an option, and an unknown id is an answer with
    // status 0, not an error.
    EXPECT_EQ(json({"model", "--db", database, "-1"})["found"], false);
}

TEST_F(DbCommands, RemotesAndMessages) {
    // Two records share this id. The values expected here are those of the first, with family 1
    // and two keys; the second has family 2 and one key.
    const Json remote = json({"remote", "--db", database, "0x11220001"});
    EXPECT_EQ(remote["found"], true);
    EXPECT_EQ(remote["name"], "R1");
    EXPECT_EQ(remote["keyLabels"], (Json{"TV", "SAT"}));
    EXPECT_EQ(remote["keyCount"], 2);
    EXPECT_EQ(remote["familyKey"], 1);
    EXPECT_EQ(remote["layoutOffset"], 3);
    EXPECT_EQ(remote["special"], false);
    // An id that is not in the database also ends with status 0 and says so in found.
    EXPECT_EQ(json({"remote", "--db", database, "5"})["found"], false);

    const Json remotes = json({"remotes", "--db", database});
    ASSERT_EQ(remotes["remotes"].size(), 2u);
    EXPECT_EQ(remotes["remotes"][1]["name"], "R1 again");  // shown as stored, though a lookup finds the first
    // The id was written as a hexadecimal string in the source and comes out as a number.
    EXPECT_EQ(remotes["remotes"][1]["remoteId"], 0x11220001);

    // Times are passed in, so the answers do not depend on the clock. With last id 0 the message
    // with id 5 is next.
    const Json first =
        json({"message", "--db", database, "--last-id", "0", "--last-time", "0", "--now", "100"});
    EXPECT_EQ(first["message"]["id"], 5);
    EXPECT_EQ(first["message"]["picture"]["width"], 1);
    // A last id of 6 passes over message 5 and gives 7. That message has no picture in the source,
    // which shows as null.
    const Json second =
        json({"message", "--db", database, "--last-id", "6", "--last-time", "0", "--now", "100"});
    EXPECT_EQ(second["message"]["text"], "Seven");
    EXPECT_TRUE(second["message"]["picture"].is_null());
    // At 100, just 10 after the last time, with message 5 as the last one and its repeatMinutes at
    // 60, no message is given, not even 7.
    EXPECT_TRUE(
        json({"message", "--db", database, "--last-id", "5", "--last-time", "90", "--now", "100"})["message"]
            .is_null());
}

// One changed byte at the start must make the file unusable for the listed commands, with the same
// message from each.
TEST_F(DbCommands, DatabaseThatDoesNotLoadFailsEveryCommand) {
    std::string bytes = readAll(database);
    bytes[0] = 'X';
    const std::string broken = (dir / "broken.dat").string();
    std::ofstream(broken, std::ios::binary) << bytes;
    for (const auto& args : std::vector<std::vector<std::string>>{{"brands", "--db", broken},
                                                                  {"search", "--db", broken},
                                                                  {"db", "info", broken},
                                                                  {"db", "dump", broken}}) {
        const auto result = runQvl(args);
        EXPECT_EQ(result.status, 1);
        // The whole of standard error is compared, so an extra line of output would fail the test
        // as well.
        EXPECT_EQ(result.err, "error 0x20006: Bad data file (20006).\nReinstall the program.\n");
    }
    // With --json the error is an object on standard output, and its code is a number, not the
    // text form.
    std::vector<std::string> args{"--json", "types", "--db", broken};
    const auto result = runQvl(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Json::parse(result.out)["error"], 0x20006);
}

// A source that cannot be built must be refused with the place of the mistake, and the database
// already at the output path must survive. Places count from zero, so brands[1] is the second
// brand, the one that repeats id 1.
TEST_F(DbCommands, BadSourceNamesTheEntryAndKeepsTheOldFile) {
    struct Case {
        const char* source;
        const char* detail;
        const char* error;
    };
    const Case cases[] = {
        {R"({"brands": [{"id": 1, "name": "A"}, {"id": 1, "name": "B"}]})",
         "brands[1].id: another brand has the id 1", "error 0x40203"},
        // A number no double can hold once aborted the program.
        {R"({"date": 1e400})", "date: a number out of range (1e400)", "error 0x40202"},
        {R"({"models": [{"id": -1e400}]})", "models[0].id: a number out of range", "error 0x40202"},
    };
    // Taken once, before the loop: no case may change the file, so the same bytes serve for all of
    // them.
    const std::string before = readAll(database);
    for (const Case& c : cases) {
        std::ofstream(source, std::ios::trunc) << c.source;
        const auto result = runQvl({"db", "build", source, "-o", database});
        EXPECT_EQ(result.status, 1) << c.source;
        // The detail and the error code are searched for separately, which leaves the wording
        // around them free.
        EXPECT_NE(result.err.find(c.detail), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(readAll(database), before);
    }
}

// Lays out a program directory with the database under Data and runs the commands without naming a
// file. Each case looks for a piece of text that its command can print only after reading the
// catalogue.
TEST_F(DbCommands, WithoutDbTheProgramsDatabaseIsRead) {
    const auto program = dir / "program";
    std::filesystem::create_directories(program / "Data");
    std::filesystem::copy_file(database, program / "Data" / "db.dat");
    const std::string programDir = "--program-dir=" + program.string();
    // Points the user's data directory into the test's own, so files of the person running the
    // tests play no part.
    const std::vector<std::string> environment{"XDG_DATA_HOME=" + (dir / "share").string()};
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{{{"brands"}, "ALDEN [ALDER]"},
                                           {{"types"}, "SAT"},
                                           {{"search", "--model", "AL-2"}, "AL-200"},
                                           {{"model", "101"}, "AL-200"},
                                           {{"remote", "0x11220001"}, "R1"},
                                           {{"remotes"}, "R1 again"},
                                           {{"message", "--last-id", "0", "--last-time", "0"}, "Hi"},
                                           {{"db", "info"}, "1700000000"},
                                           {{"db", "dump"}, "XR 40.B"}}) {
        // Names the command in a failure message, which would otherwise not tell the cases apart.
        SCOPED_TRACE(c.args[0]);
        // The program directory and --json are options of the program itself and go before the
        // command's name.
        std::vector<std::string> args{programDir, "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = runQvl(args, environment);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    }
    // With the copy gone the same command must fail, which shows that the runs above did read this
    // file. The check takes just the start of the code and leaves the exact error open.
    std::filesystem::remove(program / "Data" / "db.dat");
    const auto missing = runQvl({programDir, "brands"}, environment);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("error 0x2")) << missing.err;
}

// A path that exists but is no file gives 0x20002, not the 0x20006 of a file whose contents are
// damaged, so the two causes can be told apart.
TEST_F(DbCommands, DirectoryAsDatabaseCannotBeOpened) {
    const auto result = runQvl({"db", "info", dir.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error 0x20002: Bad data file (20002).\nReinstall the program.\n");
}

}  // namespace
}  // namespace quorvel::testing
