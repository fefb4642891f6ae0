#include "core/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/tests/temp_directory.h"
#include "core/utf.h"

namespace quorvel {
namespace {

using testing::TempDirectory;

class SettingsTest : public ::testing::Test {
  protected:
    // Stores `values` (a JSON object text) as the key "Software\Quorvel".
    void storeValues(std::string_view values) {
        testing::writeFile(file(), "{\"Software\\\\Quorvel\": " + std::string(values) + "}");
    }

    Settings load(std::optional<SystemProxySettings> system = std::nullopt) {
        Settings settings;
        settings.load(store, [&, system] {
            ++systemProxyReads;
            return system;
        });
        return settings;
    }

    std::filesystem::path file() const { return directory / "quorvel" / "settings.json"; }

    TempDirectory directory;
    SettingsStore store{file()};
    int systemProxyReads = 0;
};

TEST_F(SettingsTest, MissingStoreGivesTheDefaults) {
    const Settings settings = load();
    EXPECT_EQ(settings.language, 0);
    EXPECT_EQ(settings.id, 0);
    EXPECT_EQ(settings.prog, 0);
    EXPECT_EQ(settings.useProxy, 0);
    EXPECT_EQ(settings.proxyServer, u"");
    EXPECT_EQ(settings.proxyPort, 8080);
    EXPECT_EQ(settings.maxResult, 1000);
    EXPECT_FALSE(settings.ignoreChar.has_value());
    EXPECT_EQ(settings.ignoreSet, u" -.");
    EXPECT_EQ(settings.lastMsg, 0);
    EXPECT_EQ(settings.lastMsgTime, 0);
    EXPECT_EQ(systemProxyReads, 1);
}

TEST_F(SettingsTest, StoredValuesFollowTheRules) {
    struct Case {
        const char* stored;
        std::int32_t language;
        std::int32_t maxResult;
        std::u16string ignoreSet;
    };
    const Case cases[] = {
        {R"({"Language": 21, "MaxResult": 20000})", 21, 10000, u" -."},
        {R"({"Language": 22, "MaxResult": 10000})", 0, 10000, u" -."},
        {R"({"Language": -1, "MaxResult": 0})", 0, 0, u" -."},
        {R"({"Language": "3", "MaxResult": -7})", 0, -7, u" -."},
        {R"({"Language": 3.0, "MaxResult": "50", "IgnoreChar": "/"})", 0, 1000, u" -./"},
        {R"({"IgnoreChar": "abcdefghijklmno"})", 0, 1000, u" -.abcdefghijkl"},
        {R"({"IgnoreChar": "abcdefghijklmnop"})", 0, 1000, u" -."},
        {R"({"IgnoreChar": 5})", 0, 1000, u" -."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        storeValues(c.stored);
        const Settings settings = load();
        EXPECT_EQ(settings.language, c.language);
        EXPECT_EQ(settings.maxResult, c.maxResult);
        EXPECT_EQ(settings.ignoreSet, c.ignoreSet);
    }
}

TEST_F(SettingsTest, ValuesOfAnotherTypeKeepTheirDefaults) {
    storeValues(R"({"Id": "12", "Prog": true, "UseProxy": null, "ProxyServer": 5, "LastMsg": [1],
                    "LastMsgTime": {"a": 1}, "ProxyPort": 3128})");
    const Settings settings = load();
    EXPECT_EQ(settings.id, 0);
    EXPECT_EQ(settings.prog, 0);
    EXPECT_EQ(settings.useProxy, 0);
    EXPECT_EQ(settings.proxyServer, u"");
    EXPECT_EQ(settings.lastMsg, 0);
    EXPECT_EQ(settings.lastMsgTime, 0);
    EXPECT_EQ(settings.proxyPort, 3128);
}

TEST_F(SettingsTest, StoredProxyPortKeepsTheSystemProxyUnread) {
    storeValues(R"({"ProxyPort": 8080, "ProxyServer": ""})");
    const Settings settings = load(SystemProxySettings{1, u"proxy.example:3128"});
    EXPECT_EQ(systemProxyReads, 0);
    EXPECT_EQ(settings.useProxy, 0);
    EXPECT_EQ(settings.proxyServer, u"");
    EXPECT_EQ(settings.proxyPort, 8080);
}

TEST_F(SettingsTest, FirstRunTakesTheSystemProxy) {
    struct Case {
        const char* name;
        std::optional<SystemProxySettings> system;
        std::int32_t useProxy;
        std::u16string server;
        std::int32_t port;
    };
    const Case cases[] = {
        {"host and port", SystemProxySettings{1, u"proxy.example:3128"}, 1, u"proxy.example", 3128},
        {"host alone", SystemProxySettings{1, u"proxy.example"}, 1, u"", 8080},
        {"no number after the colon", SystemProxySettings{1, u"proxy.example:abc"}, 1, u"proxy.example",
         8080},
        {"digits then text", SystemProxySettings{0, u"p:81x"}, 0, u"p", 81},
        {"no server text", SystemProxySettings{1, std::nullopt}, 1, u"", 8080},
        {"no enable value", SystemProxySettings{std::nullopt, u"p:1"}, 7, u"p", 1},
        // The system settings cannot be opened: what the store held stays.
        {"unavailable", std::nullopt, 7, u"stored.example", 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeValues(R"({"UseProxy": 7, "ProxyServer": "stored.example"})");
        const Settings settings = load(c.system);
        EXPECT_EQ(settings.useProxy, c.useProxy);
        EXPECT_EQ(settings.proxyServer, c.server);
        EXPECT_EQ(settings.proxyPort, c.port);
    }
}

TEST_F(SettingsTest, SaveWritesTheSavedValuesAndLoadReadsThemBack) {
    storeValues(R"({"MaxResult": 50, "IgnoreChar": "/", "Other": "kept"})");
    Settings saved = load();
    saved.language = 5;
    saved.id = -2;
    saved.prog = 17;
    saved.useProxy = 1;
    saved.proxyServer = u"twenty-chars.example";
    ASSERT_EQ(saved.proxyServer.size(), 20u);
    saved.proxyPort = 3128;
    saved.lastMsg = 9;
    saved.lastMsgTime = 1700000000;
    saved.maxResult = 77;
    saved.ignoreChar = u"#";
    ASSERT_EQ(saved.save(store), kSuccess);

    const Settings loaded = load(SystemProxySettings{0, u"other:1"});
    EXPECT_EQ(systemProxyReads, 1);  // the first load only
    EXPECT_EQ(loaded.language, 5);
    EXPECT_EQ(loaded.id, -2);
    EXPECT_EQ(loaded.prog, 17);
    EXPECT_EQ(loaded.useProxy, 1);
    EXPECT_EQ(loaded.proxyServer, u"twenty-chars.example");
    EXPECT_EQ(loaded.proxyPort, 3128);
    EXPECT_EQ(loaded.lastMsg, 9);
    EXPECT_EQ(loaded.lastMsgTime, 1700000000);
    // Only read, never written: the user's values stay as they were.
    EXPECT_EQ(loaded.maxResult, 50);
    EXPECT_EQ(loaded.ignoreSet, u" -./");

    const auto document = nlohmann::json::parse(testing::readFile(file()));
    const auto& key = document.at("Software\\Quorvel");
    EXPECT_EQ(key.at("Other"), "kept");
    EXPECT_EQ(key.at("ProxyServer"), "twenty-chars.example");
    EXPECT_EQ(key.at("MaxResult"), 50);
    EXPECT_EQ(key.size(), 11u);
}

TEST(SystemProxy, ComesFromTheEnvironment) {
    struct Case {
        const char* lower;
        const char* upper;
        std::int32_t enable;
        std::optional<std::u16string> server;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, std::nullopt},
        {"", "", 0, std::nullopt},
        {"http://proxy.example:3128/", nullptr, 1, u"proxy.example:3128"},
        {nullptr, "proxy.example:8000", 1, u"proxy.example:8000"},
        {"", "https://user:secret@proxy.example:81/path", 1, u"proxy.example:81"},
        {"first.example:1", "second.example:2", 1, u"first.example:1"},
        {"proxy.example", nullptr, 1, u"proxy.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lower ? c.lower : "(unset)");
        const auto system = systemProxyFromEnvironment([&](const char* name) -> const char* {
            return std::string_view(name) == "http_proxy"   ? c.lower
                   : std::string_view(name) == "HTTP_PROXY" ? c.upper
                                                            : nullptr;
        });
        ASSERT_TRUE(system.has_value());
        EXPECT_EQ(system->proxyEnable, c.enable);
        EXPECT_EQ(system->proxyServer, c.server);
    }
}

}  // namespace
}  // namespace quorvel
