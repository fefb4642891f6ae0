#include "core/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <map>

#include "core/core_errors.h"
#include "core/tests/failing_file_output.h"
#include "core/tests/temp_directory.h"

namespace quorvel {
namespace {

using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

constexpr std::string_view kKey = "Software\\Quorvel";

TEST(SettingsStore, ReadsIntegersAndTextsOfAKey) {
    TempDirectory directory;
    writeFile(directory / "s.json", R"({"Software\\Quorvel": {
        "A": 5, "B": -2147483648, "C": 4294967295, "D": 4294967296, "E": -2147483649,
        "F": "Grüße", "G": 1.5, "H": false}})");
    const SettingsStore store(directory / "s.json");
    const auto key = store.openKey(kKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->integer("A"), 5);
    EXPECT_EQ(key->integer("B"), -2147483647 - 1);
    EXPECT_EQ(key->integer("C"), -1);  // a 32-bit value written unsigned
    EXPECT_EQ(key->integer("D"), std::nullopt);
    EXPECT_EQ(key->integer("E"), std::nullopt);
    EXPECT_EQ(key->text("F"), u"Grüße");
    EXPECT_EQ(key->integer("F"), std::nullopt);
    EXPECT_EQ(key->text("A"), std::nullopt);
    EXPECT_EQ(key->integer("G"), std::nullopt);
    EXPECT_EQ(key->integer("H"), std::nullopt);
    EXPECT_EQ(key->integer("missing"), std::nullopt);
}

TEST(SettingsStore, UnreadableFilesHoldNoKey) {
    TempDirectory directory;
    const std::map<std::string, std::string> files = {
        {"not json", "{\"Software\\\\Quorvel\": {\"A\": 1"},
        {"not an object", "[1, 2]"},
        {"key not an object", R"({"Software\\Quorvel": 5})"},
        {"other key only", R"({"Software\\Other": {"A": 1}})"},
        {"empty", ""},
        {"number out of range", R"({"Software\\Quorvel": {"A": 1e400}})"},
        {"nested too deep", R"({"Software\\Quorvel": {"A": 1}, "B": )" + std::string(100000, '[') +
                                std::string(100000, ']') + "}"},
    };
    EXPECT_FALSE(SettingsStore(directory / "missing.json").openKey(kKey).has_value());
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        writeFile(directory / "s.json", content);
        EXPECT_FALSE(SettingsStore(directory / "s.json").openKey(kKey).has_value());
    }
}

TEST(SettingsStore, WritesIntoANewDirectoryAndKeepsOtherKeys) {
    TempDirectory directory;
    const auto file = directory / "config" / "quorvel" / "settings.json";
    SettingsStore store(file);
    const std::array<NamedValue, 2> first = {{{"A", 1}, {"T", u"x"}}};
    ASSERT_EQ(store.writeValues(kKey, first), kSuccess);
    const std::array<NamedValue, 1> other = {{{"Z", 9}}};
    ASSERT_EQ(store.writeValues("Software\\Other", other), kSuccess);
    const std::array<NamedValue, 1> second = {{{"A", 2}}};
    ASSERT_EQ(store.writeValues(kKey, second), kSuccess);

    EXPECT_EQ(store.openKey(kKey)->integer("A"), 2);
    EXPECT_EQ(store.openKey(kKey)->text("T"), u"x");
    EXPECT_EQ(store.openKey("Software\\Other")->integer("Z"), 9);
    // Nothing but the file itself is left in its directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(SettingsStore, CorruptFileIsKeptBesideWhenReplaced) {
    // Nesting this deep would overflow the stack of a recursive writer.
    for (const std::string& corrupt :
         {std::string("{broken"), "{\"B\": " + std::string(100000, '[') + std::string(100000, ']') + "}"}) {
        TempDirectory directory;
        writeFile(directory / "settings.json", corrupt);
        SettingsStore store(directory / "settings.json");
        const std::array<NamedValue, 1> values = {{{"A", 1}}};
        ASSERT_EQ(store.writeValues(kKey, values), kSuccess);
        EXPECT_EQ(readFile(directory / "settings.json.corrupt.1"), corrupt);
        EXPECT_EQ(store.openKey(kKey)->integer("A"), 1);
    }
}

// Every damaged file is kept, the newest ones up to the bound; a key that is not an object is kept too.
TEST(SettingsStore, EveryCorruptFileIsKeptUpToTheBound) {
    TempDirectory directory;
    const auto file = directory / "settings.json";
    SettingsStore store(file);
    const std::array<NamedValue, 1> values = {{{"A", 1}}};
    const std::size_t damaged = SettingsStore::kKeptCopies + 3;
    for (std::size_t i = 1; i <= damaged; ++i) {
        const std::string content = i % 2 == 0 ? R"({"Software\\Quorvel": [)" + std::to_string(i) + "]}"
                                               : "{broken " + std::to_string(i);
        writeFile(file, content);
        ASSERT_EQ(store.writeValues(kKey, values), kSuccess);
        EXPECT_EQ(readFile(directory / ("settings.json.corrupt." + std::to_string(i))), content);
    }
    for (std::size_t i = 1; i <= damaged; ++i) {
        EXPECT_EQ(std::filesystem::exists(directory / ("settings.json.corrupt." + std::to_string(i))),
                  i > damaged - SettingsStore::kKeptCopies)
            << i;
    }
    // A good file, and one whose key is missing, are replaced without a copy.
    writeFile(file, R"({"Software\\Other": {}})");
    ASSERT_EQ(store.writeValues(kKey, values), kSuccess);
    EXPECT_FALSE(
        std::filesystem::exists(directory / ("settings.json.corrupt." + std::to_string(damaged + 1))));
}

// A file that is there but cannot be read holds no keys and is never replaced.
TEST(SettingsStore, UnreadableFileIsLeftAlone) {
    TempDirectory directory;
    const auto file = directory / "settings.json";
    std::filesystem::create_directories(file);
    writeFile(file / "inside", "x");
    SettingsStore store(file);
    EXPECT_FALSE(store.readable());
    EXPECT_FALSE(store.openKey(kKey).has_value());
    const std::array<NamedValue, 1> values = {{{"A", 1}}};
    EXPECT_EQ(store.writeValues(kKey, values), kFileReadFailed);
    EXPECT_EQ(readFile(file / "inside"), "x");
    EXPECT_EQ(testing::directoryNames(directory.path()), std::vector<std::string>{"settings.json"});
    EXPECT_TRUE(SettingsStore(directory / "missing.json").readable());
}

// A write cut short (here by a file-size limit, as a full disk would) leaves the previous file whole.
TEST(SettingsStore, FailedSaveLeavesThePreviousFileWhole) {
    TempDirectory directory;
    const auto file = directory / "settings.json";
    SettingsStore store(file);
    const std::array<NamedValue, 1> small = {{{"A", 1}}};
    ASSERT_EQ(store.writeValues(kKey, small), kSuccess);
    const std::string before = readFile(file);

    const std::array<NamedValue, 1> large = {{{"T", std::u16string(4096, u'x')}}};
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ErrorCode result = store.writeValues(kKey, large);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, kFileWriteFailed);
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1);
}

TEST(SettingsStore, EveryFailingWriteLeavesThePreviousFileAndNoTemporary) {
    TempDirectory directory;
    const auto file = directory / "settings.json";
    const std::array<NamedValue, 1> first = {{{"A", 1}}};
    ASSERT_EQ(SettingsStore(file).writeValues(kKey, first), kSuccess);
    const std::string before = readFile(file);
    const std::array<NamedValue, 1> second = {{{"T", std::u16string(3000, u'x')}}};
    const int failures = testing::failEachWriteCall([&](const testing::FailingFileOutput& output) {
        writeFile(file, before);
        const ErrorCode result = SettingsStore(file, output).writeValues(kKey, second);
        if (!output.met()) {
            EXPECT_EQ(result, kSuccess);
            return;
        }
        EXPECT_EQ(result, kFileWriteFailed);
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(testing::directoryNames(directory.path()), std::vector<std::string>{"settings.json"});
    });
    EXPECT_GE(failures, 6);  // at least the write and the flush, under each fault
}

TEST(SettingsStore, DefaultPathFollowsTheConfigDirectory) {
    struct Case {
        const char* config;
        const char* home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"/xdg", "/home/u", "/xdg/quorvel/settings.json"},
        {nullptr, "/home/u", "/home/u/.config/quorvel/settings.json"},
        {"relative", "/home/u", "/home/u/.config/quorvel/settings.json"},
        {"", "/home/u", "/home/u/.config/quorvel/settings.json"},
    };
    for (const Case& c : cases) {
        const auto path = SettingsStore::defaultPath([&](const char* name) -> const char* {
            return std::string_view(name) == "XDG_CONFIG_HOME" ? c.config
                   : std::string_view(name) == "HOME"          ? c.home
                                                               : nullptr;
        });
        EXPECT_EQ(path, c.expected);
    }
}

}  // namespace
}  // namespace quorvel
