/*
 * Moves the user settings between a Settings object and one key of the store, and builds a
 * first-run proxy from environment variables. Loading starts from the defaults, overlays whatever
 * the key holds in the right type and range, and falls back to the system proxy while no port has
 * been found. The system source is passed in as a function, so it is called only when that
 * fallback is reached. Saving hands a fixed list of values to the store, which merges them into
 * the existing key.
 */
#include "core/settings.h"

#include <array>

#include "core/utf.h"

namespace quorvel {

namespace {

using namespace setting_names;

void readInteger(const StoreKey& key, std::string_view name, std::int32_t& field) {
    if (const auto value = key.integer(name))
        field = *value;
}

// A text of exactly `limit` units is accepted; one unit more leaves the field as it was, rather
// than cutting the text.
void readText(const StoreKey& key, std::string_view name, std::size_t limit, std::u16string& field) {
    if (auto value = key.text(name); value && value->size() <= limit)
        field = std::move(*value);
}

// The decimal number at the start of `text` (blanks, an optional sign, then digits), as a C library scan
// reads it.
std::optional<std::int32_t> leadingDecimal(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // Sixty-four bits leave room for one more digit before the range check, so the sum cannot
    // overflow. "-2147483648" is accepted, while "2147483648" gives none.
    std::int64_t value = 0;
    const std::size_t digitsStart = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 0x7FFFFFFFLL + (negative ? 1 : 0))
            return std::nullopt;
    }
    if (i == digitsStart)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -value : value);
}

void applySystemProxy(Settings& settings, const SystemProxySettings& system) {
    if (system.proxyEnable)
        settings.useProxy = *system.proxyEnable;
    // Cleared before the early returns, so a server read from the store does not survive when the
    // system names none or its text has no colon.
    settings.proxyServer.clear();
    if (!system.proxyServer)
        return;
    const std::u16string_view text = *system.proxyServer;
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos)
        return;
    const std::u16string_view host = text.substr(0, colon);
    if (host.size() <= Settings::kProxyServerLimit)
        settings.proxyServer = host;
    if (const auto port = leadingDecimal(text.substr(colon + 1)))
        settings.proxyPort = *port;
}

}  // namespace

void Settings::load(const SettingsStore& store, const SystemProxySource& systemProxy) {
    *this = Settings{};
    proxyPort = -1;  // not stored yet

    if (const auto key = store.openKey(kKeyPath)) {
        if (const auto value = key->integer(kLanguage); value && *value >= 0 && *value < kLanguageCount) {
            language = *value;
        }
        readInteger(*key, kId, id);
        readInteger(*key, kUseProxy, useProxy);
        readInteger(*key, kProxyPort, proxyPort);
        readText(*key, kProxyServer, kProxyServerLimit, proxyServer);
        readInteger(*key, kMaxResult, maxResult);
        readInteger(*key, kProg, prog);
        if (auto value = key->text(kIgnoreChar); value && value->size() <= kIgnoreCharLimit) {
            ignoreChar = std::move(*value);
            ignoreSet.append(ignoreChar->substr(0, kIgnoreSetLimit - ignoreSet.size()));
        }
        readInteger(*key, kLastMsg, lastMsg);
        readInteger(*key, kLastMsgTime, lastMsgTime);
    }

    // The marker is still there if the store had no usable integer for the port; a stored -1 is
    // treated the same way.
    if (proxyPort == -1) {
        proxyPort = kDefaultProxyPort;
        if (systemProxy) {
            if (const auto system = systemProxy())
                applySystemProxy(*this, *system);
        }
    }

    if (maxResult > kMaxResultCap)
        maxResult = kMaxResultCap;
}

ErrorCode Settings::save(SettingsStore& store) const {
    // MaxResult and IgnoreChar are absent here, yet values the user stored for them survive,
    // because writeValues leaves unnamed values alone.
    const std::array<NamedValue, 8> values = {{
        {kLanguage, language},
        {kId, id},
        {kProg, prog},
        {kUseProxy, useProxy},
        {kProxyPort, proxyPort},
        {kProxyServer, proxyServer},
        {kLastMsg, lastMsg},
        {kLastMsgTime, lastMsgTime},
    }};
    return store.writeValues(kKeyPath, values);
}

std::optional<SystemProxySettings> systemProxyFromEnvironment(
    const std::function<const char*(const char*)>& environment) {
    const char* value = environment("http_proxy");
    if (!value || value[0] == '\0')
        value = environment("HTTP_PROXY");
    SystemProxySettings system;
    if (!value || value[0] == '\0') {
        // An explicit 0, not an empty optional, so that applySystemProxy overwrites useProxy.
        system.proxyEnable = 0;
        return system;
    }
    std::string_view text = value;
    // The scheme has to go before the path is cut: its own slashes would otherwise be found first
    // and leave only "http:".
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    if (const auto path = text.find('/'); path != std::string_view::npos)
        text = text.substr(0, path);
    // user:password@ must not become the host (nor be kept in the settings).
    if (const auto at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1);
    system.proxyEnable = 1;
    system.proxyServer = fromUtf8(text);
    return system;
}

}  // namespace quorvel
