/*
 * Runs the qvl settings commands and checks their exit status, their output and what they leave on
 * disk. The fixture points the configuration and data locations into a temporary directory, so the
 * calls within one test share a single store: what set writes, a later show loads. The tests tell
 * two failures apart, status 1 for an operation that failed and status 2 for arguments that were
 * refused.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "core/tests/failing_file_output.h"
#include "core/tests/temp_directory.h"
#include "tools/tests/qvl_runner.h"

namespace quorvel::testing {
namespace {

class SettingsCommandTest : public ::testing::Test {
  protected:
    // Extra entries go after the defaults, so a test can name http_proxy again; the proxy test
    // below relies on the later entry taking effect.
    QvlResult qvl(const std::vector<std::string>& args, std::vector<std::string> extra = {}) {
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + (directory / "config").string(),
                                                "XDG_DATA_HOME=" + (directory / "data").string(),
                                                "http_proxy=", "HTTP_PROXY="};
        environment.insert(environment.end(), extra.begin(), extra.end());
        return runQvl(args, environment);
    }

    // The status check is an EXPECT because ASSERT macros need a void function. If qvl prints no
    // JSON, parse throws and the test fails there.
    nlohmann::json show(std::vector<std::string> extra = {}) {
        const auto result = qvl({"--json", "settings", "show", "--program-dir", (directory / "bin").string()},
                                std::move(extra));
        EXPECT_EQ(result.status, 0) << result.err;
        return nlohmann::json::parse(result.out);
    }

    TempDirectory directory;
};

// A settings file that cannot be read gives the defaults, says so, and is never replaced.
TEST_F(SettingsCommandTest, AnUnreadableSettingsFileGivesTheDefaultsAndStays) {
    const auto file = directory / "config" / "quorvel" / "settings.json";
    // The child directory turns settings.json itself into a non-empty directory, which can neither
    // be read as a file nor be replaced by renaming a file over it.
    std::filesystem::create_directories(file / "in-the-way");
    const auto shown = show();
    EXPECT_EQ(shown["ProxyPort"], 8080);
    EXPECT_EQ(shown["settingsReadable"], false);
    const auto set = qvl({"settings", "set", "Id", "5"});
    EXPECT_EQ(set.status, 1) << set.err;
    EXPECT_NE(set.err.find("error 0x40102"), std::string::npos) << set.err;
    EXPECT_TRUE(std::filesystem::is_directory(file / "in-the-way"));
}

// Under a file-size limit the save fails with the write error instead of the signal ending qvl.
TEST_F(SettingsCommandTest, AFileSizeLimitGivesTheWriteError) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit drops to 0. The hard limit stays, so this process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 0;
    // qvl is to ignore the signal itself, so it starts with the default.
    const auto handler = signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto set = qvl({"settings", "set", "Id", "5"});
    // Limit and handler belong to the whole test process, so both go back before the checks;
    // otherwise later file writes would fail too.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(set.status, 1) << set.err;
    EXPECT_NE(set.err.find("error 0x40101"), std::string::npos) << set.err;
    EXPECT_EQ(testing::directoryNames(directory / "config" / "quorvel"), std::vector<std::string>{});
}

TEST_F(SettingsCommandTest, ShowsDefaultsAndLocations) {
    const auto shown = show();
    EXPECT_EQ(shown["Language"], 0);
    EXPECT_EQ(shown["ProxyPort"], 8080);
    EXPECT_EQ(shown["MaxResult"], 1000);
    // IgnoreChar is the stored value, null while unset; ignoreSet is the set in effect, here
    // space, hyphen and dot.
    EXPECT_TRUE(shown["IgnoreChar"].is_null());
    EXPECT_EQ(shown["ignoreSet"], " -.");
    const std::string data = (directory / "data" / "quorvel" / "Data").string();
    EXPECT_EQ(shown["ProgramDirectory"], (directory / "bin").string());
    EXPECT_EQ(shown["DataDirectory"], data);
    EXPECT_EQ(shown["DatabasePath"], data + "/db.dat");
    EXPECT_EQ(shown["LogPath"], data + "/log.dat");
    EXPECT_EQ(shown["InstallerPath"], data + "/setup.exe");
    for (const char* key : {"Id", "Prog", "UseProxy", "ProxyServer", "LastMsg", "LastMsgTime"}) {
        EXPECT_TRUE(shown.contains(key)) << key;
    }
    // Showing changes nothing on the disk.
    EXPECT_FALSE(std::filesystem::exists(directory / "config"));
    EXPECT_FALSE(std::filesystem::exists(directory / "data"));
}

TEST_F(SettingsCommandTest, SetValuesAreLoadedByTheProgramsRules) {
    // set accepts numbers outside a setting's range and the limits apply on loading: 22 for
    // Language shows as 0, 20000 for MaxResult as 10000. Extra is not a known name, so it comes
    // with a --type.
    const std::vector<std::vector<std::string>> sets = {
        {"Language", "22"},
        {"MaxResult", "20000"},
        {"IgnoreChar", "/"},
        {"ProxyServer", "proxy.example"},
        {"Id", "0xFFFFFFFF"},
        {"Prog", "-3"},
        {"Extra", "x", "--type", "text"},
    };
    for (const auto& set : sets) {
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), set.begin(), set.end());
        const auto result = qvl(args);
        EXPECT_EQ(result.status, 0) << set[0] << ": " << result.err;
    }
    const auto shown = show({"http_proxy=http://system.example:3128"});
    EXPECT_EQ(shown["Language"], 0);
    EXPECT_EQ(shown["MaxResult"], 10000);
    EXPECT_EQ(shown["ignoreSet"], " -./");
    EXPECT_EQ(shown["IgnoreChar"], "/");
    EXPECT_EQ(shown["Id"], -1);
    EXPECT_EQ(shown["Prog"], -3);
    // No ProxyPort stored yet: the first-run rule takes the system proxy.
    EXPECT_EQ(shown["ProxyServer"], "system.example");
    EXPECT_EQ(shown["ProxyPort"], 3128);
    EXPECT_EQ(shown["UseProxy"], 1);

    // A stored ProxyPort ends the first-run rule: the same environment now gives the stored
    // proxy.example and 81.
    ASSERT_EQ(qvl({"settings", "set", "ProxyPort", "81"}).status, 0);
    const auto again = show({"http_proxy=http://system.example:3128"});
    EXPECT_EQ(again["ProxyServer"], "proxy.example");
    EXPECT_EQ(again["ProxyPort"], 81);
    EXPECT_EQ(again["UseProxy"], 0);
}

TEST_F(SettingsCommandTest, SetRefusesWhatItCannotType) {
    // Numbers must fit 32 bits: 0x100000000 is one above the 0xFFFFFFFF accepted for Id, and
    // -3000000000 lies below -2147483648.
    const std::vector<std::vector<std::string>> refused = {
        {"settings", "set", "Unknown", "1"},
        {"settings", "set", "Language", "english"},
        {"settings", "set", "Language", "0x100000000"},
        {"settings", "set", "Id", "-3000000000"},
        {"settings", "set", "Language", "1", "--type", "float"},
    };
    for (const auto& args : refused) {
        EXPECT_EQ(qvl(args).status, 2) << args[2] << " " << args[3];
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "config"));

    // A store that cannot be written is an error of the operation.
    writeFile(directory / "config", "a file where the directory belongs");
    // config is now a plain file, so no quorvel directory can be made below it. With --json the
    // error comes as a number on standard output.
    const auto result = qvl({"--json", "settings", "set", "Language", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(nlohmann::json::parse(result.out)["error"], 0x40101);
}

}  // namespace
}  // namespace quorvel::testing
