#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_code.h"
#include "core/settings_store.h"

namespace quorvel {

// The system's proxy configuration as the first run sees it: whether a proxy is enabled and the
// "host:port" text of the proxy.
struct SystemProxySettings {
    std::optional<std::int32_t> proxyEnable;
    std::optional<std::u16string> proxyServer;
};

// Reads the system proxy settings on demand; none when they cannot be opened.
using SystemProxySource = std::function<std::optional<SystemProxySettings>()>;

// Value names in the store.
namespace setting_names {
inline constexpr std::string_view kLanguage = "Language";
inline constexpr std::string_view kId = "Id";
inline constexpr std::string_view kProg = "Prog";
inline constexpr std::string_view kUseProxy = "UseProxy";
inline constexpr std::string_view kProxyServer = "ProxyServer";
inline constexpr std::string_view kProxyPort = "ProxyPort";
inline constexpr std::string_view kMaxResult = "MaxResult";
inline constexpr std::string_view kIgnoreChar = "IgnoreChar";
inline constexpr std::string_view kLastMsg = "LastMsg";
inline constexpr std::string_view kLastMsgTime = "LastMsgTime";
}  // namespace setting_names

// The persisted user settings under the key "Software\Quorvel".
struct Settings {
    static constexpr std::string_view kKeyPath = "Software\\Quorvel";
    static constexpr std::int32_t kLanguageCount = 22;
    static constexpr std::int32_t kDefaultProxyPort = 8080;
    static constexpr std::int32_t kDefaultMaxResult = 1000;
    static constexpr std::int32_t kMaxResultCap = 10000;
    static constexpr std::size_t kProxyServerLimit = 127;
    static constexpr std::size_t kIgnoreCharLimit = 15;
    static constexpr std::size_t kIgnoreSetLimit = 15;
    static constexpr std::u16string_view kBaseIgnoreSet = u" -.";

    std::int32_t language = 0;
    std::int32_t id = 0;
    std::int32_t prog = 0;
    std::int32_t useProxy = 0;
    std::u16string proxyServer;
    std::int32_t proxyPort = kDefaultProxyPort;
    std::int32_t maxResult = kDefaultMaxResult;
    std::optional<std::u16string> ignoreChar;
    std::int32_t lastMsg = 0;
    std::int32_t lastMsgTime = 0;
    // The characters the model search ignores: " -." and then IgnoreChar, at most 15 in all.
    std::u16string ignoreSet{kBaseIgnoreSet};

    // Fills every field from the store with the defaults and rules of the program; never fails. A value
    // that is missing or of another type keeps its default, as does a text longer than its field.
    // `systemProxy` is asked only on a first run (no ProxyPort stored).
    void load(const SettingsStore& store, const SystemProxySource& systemProxy);

    // Writes the saved values (not MaxResult, not IgnoreChar). Callers of the program ignore the result:
    // a failed save is silent there.
    ErrorCode save(SettingsStore& store) const;
};

// The system proxy from the environment: http_proxy, else HTTP_PROXY. A non-empty value means ProxyEnable 1
// and, with scheme, credentials and path stripped, the "host:port" ProxyServer text; without one the
// proxy is disabled. `environment` returns the value of a variable or nullptr.
std::optional<SystemProxySettings> systemProxyFromEnvironment(
    const std::function<const char*(const char*)>& environment);

}  // namespace quorvel
