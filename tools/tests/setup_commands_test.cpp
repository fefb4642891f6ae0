/*
 * Drives qvl through saving, making, showing, programming and verifying setup files, with a
 * simulated remote in place of the hardware. The base fixture gives each test its own home, so the
 * remote's state, the settings and the event log carry over between the calls of one test but not
 * into the next. The usual path is a file from setup save or setup make, then program or verify
 * with --setup, then a look at the codes held. Several refusals are checked both by their error
 * text and by what stayed unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/tests/simulated_qvl_test.h"

namespace quorvel::testing {
namespace {

using Json = nlohmann::json;

// qvl setup, program --setup and verify --setup against the simulator's QX-3 Lite (profile g2).
class SetupCommandsTest : public SimulatedQvlTest {
  protected:
    // The codes the simulated remote holds now.
    Json heldCodes() const {
        // A separate qvl call reads the codes, so they come from the simulator's saved state and
        // not from what the programming call reported.
        const auto shown = qvl({"--json", "sim", "show", "g2"});
        EXPECT_EQ(shown.status, 0) << shown.err;
        return Json::parse(shown.out)["codes"];
    }
};

TEST_F(SetupCommandsTest, SavedSetupIsProgrammedBackAfterAResetAndVerified) {
    // The list goes by key position and -1 leaves a key without a model: key 1 gets 10000, key 2
    // nothing, key 3 gets 10001.
    ASSERT_EQ(qvl({"program", "--db", database(), "--models", "10000,-1,10001"}).status, 0);
    const std::string setup = file("backup.json");
    const auto saved = qvl({"setup", "save", "--db", database(), "-o", setup});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("setup for QX-3 Lite (remote id 0x33440103)"), std::string::npos) << saved.out;
    EXPECT_NE(saved.out.find("key 3 (DVD): model 10001"), std::string::npos) << saved.out;
    const Json written = Json::parse(std::ifstream(setup));
    EXPECT_EQ(written["remote"]["remoteId"], 0x33440103);
    // The key without a model is listed too, hence three entries for two models.
    EXPECT_EQ(written["keys"].size(), 3u);

    EXPECT_EQ(qvl({"verify", "--db", database(), "--setup", setup}).status, 0);
    // The reset empties the remote, so verify has differences to report and the later programming
    // has only the file to restore the codes from.
    ASSERT_EQ(qvl({"sim", "reset", "g2"}).status, 0);
    const auto differs = qvl({"verify", "--db", database(), "--setup", setup});
    EXPECT_EQ(differs.status, 1);
    EXPECT_NE(differs.out.find("key 1 (TV): model 10000"), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("the remote holds nothing"), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("the remote does not hold the setup"), std::string::npos) << differs.out;

    const auto programmed = qvl({"program", "--db", database(), "--setup", setup});
    ASSERT_EQ(programmed.status, 0) << programmed.err;
    EXPECT_EQ(programmed.out, "Remote programmed successfully\n");
    const auto verified = qvl({"--json", "verify", "--db", database(), "--setup", setup});
    ASSERT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(Json::parse(verified.out)["holds"], true);
    // The array counts from zero, so index 2 is key 3.
    EXPECT_EQ(heldCodes()[2], 10001);
}

TEST_F(SetupCommandsTest, ASetupForAnotherRemoteModelIsRefusedWithNothingWritten) {
    const std::string setup = file("qx6.json");
    // setup make takes the remote from its arguments, so it can produce a file for a model other
    // than the simulated one.
    const auto made = qvl(
        {"setup", "make", "--db", database(), "--remote", "0x33440216", "--models", "10000", "-o", setup});
    ASSERT_EQ(made.status, 0) << made.err;
    const Json before = heldCodes();

    const auto refused = qvl({"program", "--db", database(), "--setup", setup});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the remote in front is QX-3 Lite (0x33440103), not the setup's QX-6 Max "
                               "(0x33440216): nothing was written"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("error 0x130801"), std::string::npos) << refused.err;
    EXPECT_EQ(heldCodes(), before);
    // Unchanged codes would not reveal an attempt that was started and logged, so the event log
    // must not mention programming either.
    const auto log = qvl({"log", "dump"});
    EXPECT_EQ(log.out.find("programming"), std::string::npos) << log.out;
}

TEST_F(SetupCommandsTest, ABatchOfThreeRemotesGivesALineEachAndTheSummary) {
    const std::string setup = file("setup.json");
    ASSERT_EQ(qvl({"setup", "make", "--db", database(), "--remote", "0x33440103", "--models",
                   "10000,-1,10001", "-o", setup})
                  .status,
              0);
    // The second remote is taken away half-way through its run.
    const std::string profile = file("bench.json");
    // The steps without "away" stand for the three remotes. The first stays for 150 frames, the
    // second for only 60, too few for its run to finish, and the last has no frame count.
    std::ofstream(profile) << R"({"base": "g2", "sequence": [{"frames": 150}, {"away": 30}, {"frames": 60},
                                   {"away": 30}, {}]})";
    const auto batch =
        qvl({"--json", "program", "--db", database(), "--setup", setup, "--repeat", "--count", "3"}, profile);
    // One failed remote is enough for status 1, although the batch went on to the third.
    EXPECT_EQ(batch.status, 1) << batch.err;
    std::istringstream lines(batch.out);
    std::vector<Json> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(Json::parse(line));
    // Each run prints one JSON object on a line of its own, and the summary follows as the fourth.
    ASSERT_EQ(objects.size(), 4u) << batch.out;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(objects[i]["count"], i + 1);
        EXPECT_EQ(objects[i]["remoteName"], "QX-3 Lite");
        EXPECT_TRUE(objects[i]["time"].is_string());
        EXPECT_TRUE(objects[i]["seconds"].is_number());
    }
    EXPECT_EQ(objects[0]["result"], 0);
    EXPECT_EQ(objects[1]["result"], 0x130802);
    EXPECT_EQ(objects[2]["result"], 0);
    const Json& summary = objects[3]["summary"];
    EXPECT_EQ(summary["programmed"], 2);
    EXPECT_EQ(summary["failed"], 1);
    // 1247234 is 0x130802 in decimal, the result of the second run; the message gives the same
    // code in hexadecimal.
    EXPECT_EQ(summary["errors"], Json::parse(R"([{"count": 1, "error": 1247234, "message":
                                                  "Programming failed (130802)."}])"));
    EXPECT_EQ(summary["interrupted"], false);
    // The configuration is this test's own, so Prog counts from nothing here. Only programmed
    // remotes add to it: three runs with one failure give 2.
    const auto settings = qvl({"--json", "settings", "show"});
    EXPECT_NE(settings.out.find("\"Prog\": 2"), std::string::npos) << settings.out;
}

TEST_F(SetupCommandsTest, DamagedSetupFilesAreRefusedWithTheirFieldNamed) {
    const std::string setup = file("broken.json");
    // keys is JSON text spliced into the file, and reason is the part of the error output that
    // names the field.
    struct Case {
        const char* keys;
        const char* reason;
    };
    const Json before = heldCodes();
    // A file with no model at all would have the remote's blocks rewritten before its build failed.
    for (const Case& c : {Case{R"([{"key": 1, "modelId": "ten"}])", "broken.json: keys[0].modelId: must be"},
                          Case{R"([{"key": 1, "modelId": -1}])", "broken.json: keys: no device key holds"}}) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // qvl reads it. Opening it again truncates what the previous case wrote.
        std::ofstream(setup)
            << R"({"formatVersion": 1, "remote": {"remoteId": "0x33440103"}, "databaseDate": 0,
                                   "keys": )"
            << c.keys << "}";
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"setup", "show", "--db", database(), setup},
                                                   {"program", "--db", database(), "--setup", setup},
                                                   {"verify", "--db", database(), "--setup", setup}}) {
            // The inner parentheses build a std::string first, since two C strings cannot be
            // added.
            SCOPED_TRACE(c.keys + (" " + args[0]));
            const auto result = qvl(args);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
            // The file named in a text of its own, not "Bad data file ... Reinstall the program."
            EXPECT_NE(result.err.find("error 0x20802: The setup file " + setup + " is not a valid setup.\n"),
                      std::string::npos)
                << result.err;
        }
    }
    // Comparing once after the loops covers every case, as a write by one of them would leave the
    // codes different from the start.
    EXPECT_EQ(heldCodes(), before);
    const auto log = qvl({"log", "dump"});
    EXPECT_EQ(log.out.find("programming"), std::string::npos) << log.out;
}

TEST_F(SetupCommandsTest, SetupFilesThatCannotBeReadOrWrittenAreNamed) {
    const std::string missing = file("missing.json");
    const auto unread = qvl({"setup", "show", "--db", database(), missing});
    EXPECT_EQ(unread.status, 1);
    EXPECT_NE(unread.err.find("error 0x20801: The setup file " + missing + " cannot be read.\n"),
              std::string::npos)
        << unread.err;
    std::ofstream(file("plain")) << "x";
    // A path below a plain file cannot be created whatever rights the user has, so the test also
    // holds for root.
    const std::string unwritable = file("plain") + "/setup.json";
    const auto unwritten = qvl({"setup", "make", "--db", database(), "--remote", "0x33440103", "--models",
                                "10000", "-o", unwritable});
    EXPECT_EQ(unwritten.status, 1);
    EXPECT_NE(unwritten.err.find("error 0x40801: The setup file " + unwritable + " could not be written.\n"),
              std::string::npos)
        << unwritten.err;
}

// Names from a file go to a terminal with their control characters escaped, and into a pipe as they are.
TEST_F(SetupCommandsTest, ControlCharactersOfTheFileAreEscapedOnATerminal) {
    const std::string setup = file("hostile.json");
    std::ofstream(setup) << R"({"formatVersion": 1, "remote": {"remoteId": 860094723, "name": "QX\u001b[2J"},
        "databaseDate": 0, "keys": [{"key": 1, "label": "TV\u0007", "modelId": 2147483632,
        "brand": "B\u0000D", "model": "M\u009b1"}]})";
    // The last argument asks for a terminal; the call further down leaves it out and gets the
    // names unescaped.
    const auto shown = qvl({"setup", "show", "--db", database(), setup}, "g2", true);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("setup for QX\\x1b[2J (remote id 0x33440103)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("key 1 (TV\\x07): model 2147483632 B\\x00D M\\u009b1\n"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.err.find("warning: key 1 (TV\\x07): model 2147483632 B\\x00D M\\u009b1 is not"),
              std::string::npos)
        << shown.err;
    // Both streams are searched because the warning on standard error repeats names from the file.
    for (const std::string& text : {shown.out, shown.err}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find('\a'), std::string::npos);
        EXPECT_EQ(text.find('\0'), std::string::npos);
    }
    const auto piped = qvl({"setup", "show", "--db", database(), setup});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("setup for QX\x1b[2J (remote id"), std::string::npos) << piped.out;
    // The literal is split before the 1 because the hex escape would otherwise take in that digit.
    // The string is built from sizeof, less the closing zero, because a plain C string would end
    // at the zero after B.
    const char raw[] =
        "(TV\a): model 2147483632 B\0D M\xc2\x9b"
        "1";
    EXPECT_NE(piped.out.find(std::string(raw, sizeof raw - 1)), std::string::npos) << piped.out;
}

TEST_F(SetupCommandsTest, SetupsTheDatabaseCannotProgramAreRefusedByKey) {
    const std::string setup = file("made.json");
    struct Case {
        const char* models;
        const char* reason;
    };
    // The cases are a fourth model for a remote with 3 device keys, an id the database lacks
    // (0x7FFFFFF0 is 2147483632, as the message prints it), and a list without one model.
    for (const Case& c : {Case{"10000,-1,10001,10002", "key 4: QX-3 Lite has 3 device keys"},
                          Case{"0x7FFFFFF0", "key 1 (TV): model 2147483632 is not in the code database"},
                          Case{"-1,-1", "made.json: keys: no device key holds a model"}}) {
        SCOPED_TRACE(c.models);
        const auto result = qvl({"setup", "make", "--db", database(), "--remote", "0x33440103", "--models",
                                 c.models, "-o", setup});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(setup));
    }
    // A hand-made file with a model today's database lacks: shown with a warning, refused for programming.
    std::ofstream(setup) << R"({"formatVersion": 1, "remote": {"remoteId": 860094723, "name": "QX-3 Lite"},
        "databaseDate": 0, "keys": [{"key": 2, "label": "SAT", "modelId": 2147483632, "brand": "OLD",
        "model": "M-1"}]})";
    // OLD and M-1 can only come from the file, as the database has no entry for this id.
    const auto shown = qvl({"setup", "show", "--db", database(), setup});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find("warning: key 2 (SAT): model 2147483632 OLD M-1 is not in the code database"),
              std::string::npos)
        << shown.err;
    // The file itself is well formed, so the code differs from the 0x20802 given for a damaged
    // one.
    const auto refused = qvl({"program", "--db", database(), "--setup", setup});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("error 0x20803: The setup file " + setup +
                               " holds models the code database does not have."),
              std::string::npos)
        << refused.err;
}

}  // namespace
}  // namespace quorvel::testing
