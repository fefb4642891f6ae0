/*
 * Shows the settings as the program would load them, and writes single values to the settings
 * store. Showing goes through Settings::load, so it reports effective values together with the
 * file locations derived from the same environment. Setting a value skips that class's loading and
 * writes one typed value under Settings::kKeyPath. The type comes from --type or from the table of
 * known names, and the text is converted to that type before the store is touched.
 */
#include <array>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/app_environment.h"
#include "core/core_errors.h"
#include "core/file_locations.h"
#include "core/settings.h"
#include "core/utf.h"
#include "tools/commands.h"
#include "tools/terminal_text.h"

namespace quorvel::cli {

namespace {

using namespace setting_names;

enum class ValueType { integer, text };

struct KnownSetting {
    std::string_view name;
    ValueType type;
};

// Gives the type for a name when --type is absent. The size is written out, so a new entry needs
// the count raised as well; a count that is too high would leave entries with an empty name.
constexpr std::array<KnownSetting, 10> kKnownSettings = {{
    {kLanguage, ValueType::integer},
    {kId, ValueType::integer},
    {kProg, ValueType::integer},
    {kUseProxy, ValueType::integer},
    {kProxyServer, ValueType::text},
    {kProxyPort, ValueType::integer},
    {kMaxResult, ValueType::integer},
    {kIgnoreChar, ValueType::text},
    {kLastMsg, ValueType::integer},
    {kLastMsgTime, ValueType::integer},
}};

// Filled only by the set command; show takes no options of its own.
struct SettingsOptions {
    std::string name;
    std::string value;
    std::string type;
};

int showSettings(CliContext& ctx) {
    const AppEnvironment environment = appEnvironment(ctx);
    const SettingsStore store(environment.settingsFile);
    Settings settings;
    // Loading gets the system's proxy settings too, so the proxy values shown need not be what is
    // literally in the file.
    settings.load(store, environment.systemProxy);
    const FileLocations locations =
        computeFileLocations(environment.programDirectory, environment.userDataDirectory);

    // One list feeds both outputs, which keeps names and order the same in each. Values are held
    // as JSON so that numbers, texts and a missing value can stand side by side; an ignoreChar
    // that is not set becomes null, which differs from an empty text.
    const std::vector<std::pair<std::string_view, nlohmann::json>> shown = {
        {kLanguage, settings.language},
        {kId, settings.id},
        {kProg, settings.prog},
        {kUseProxy, settings.useProxy},
        {kProxyServer, toUtf8(settings.proxyServer)},
        {kProxyPort, settings.proxyPort},
        {kMaxResult, settings.maxResult},
        {kIgnoreChar, settings.ignoreChar ? nlohmann::json(toUtf8(*settings.ignoreChar)) : nlohmann::json()},
        {kLastMsg, settings.lastMsg},
        {kLastMsgTime, settings.lastMsgTime},
        {"ignoreSet", toUtf8(settings.ignoreSet)},
        {"ProgramDirectory", locations.programDirectory.string()},
        {"DataDirectory", locations.dataDirectory.string()},
        {"DatabasePath", locations.databasePath.string()},
        {"LogPath", locations.logPath.string()},
        {"InstallerPath", locations.installerPath.string()},
        {"settingsFile", store.file().string()},
        {"settingsReadable", store.readable()},
    };
    // Goes to the error stream, so JSON on standard output stays parseable, and the command still
    // ends with kExitOk. Scripts can read settingsReadable instead.
    if (!store.readable()) {
        std::cerr << "qvl settings show: " << store.file().string()
                  << " cannot be read; the program goes on with the defaults and leaves the file as it is\n";
    }
    if (ctx.json) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [name, value] : shown)
            object[std::string(name)] = value;
        printJson(object);
        return kExitOk;
    }
    // Texts are taken out with get, because dump would put quotes and escapes around them; other
    // values print as JSON does, so a missing ignoreChar shows as null.
    for (const auto& [name, value] : shown) {
        std::cout << name << "\t"
                  << fileText(value.is_string() ? value.get<std::string>() : value.dump(), std::cout) << "\n";
    }
    return kExitOk;
}

// An explicit type wins over the table, so Language with --type text is written as a text. Without
// --type the name has to match a known one exactly, including case; otherwise there is no type and
// the caller refuses the command.
std::optional<ValueType> typeOf(const SettingsOptions& options) {
    if (options.type == "integer")
        return ValueType::integer;
    if (options.type == "text")
        return ValueType::text;
    if (!options.type.empty())
        return std::nullopt;
    for (const KnownSetting& known : kKnownSettings) {
        if (known.name == options.name)
            return known.type;
    }
    return std::nullopt;
}

// A 32-bit value: signed, or unsigned up to 0xFFFFFFFF (kept as the same bits).
std::optional<std::int32_t> parseInteger(std::string_view text) {
    // Text that is not a number gives no value, and neither does one below -2147483648.
    const auto value = parseNumber(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    // Going through the unsigned type keeps the low 32 bits: 4294967295 (0xFFFFFFFF) is stored as
    // -1, and -1 stays -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

int setSetting(CliContext& ctx, const SettingsOptions& options) {
    const auto type = typeOf(options);
    if (!type) {
        std::cerr << "qvl settings set: " << options.name
                  << " is not a setting of the program; give --type integer or --type text\n";
        return kExitUsage;
    }
    // Filled with the alternative that matches the type, since the store writes a value with the
    // type it holds here.
    StoreValue value;
    if (*type == ValueType::integer) {
        const auto number = parseInteger(options.value);
        if (!number) {
            std::cerr << "qvl settings set: not a 32-bit integer: " << options.value << "\n";
            return kExitUsage;
        }
        value = *number;
    } else {
        value = fromUtf8(options.value);
    }
    // Opened only after name and value have passed the checks, so a usage error leaves the store
    // alone.
    SettingsStore store(appEnvironment(ctx).settingsFile);
    const std::array<NamedValue, 1> values = {{{options.name, value}}};
    if (const ErrorCode result = store.writeValues(Settings::kKeyPath, values); result != kSuccess) {
        return reportError(ctx, result);
    }
    // Echoes an integer as stored, not as typed: 0x10 prints as 16 and 0xFFFFFFFF as -1. A text is
    // echoed as it was given.
    const nlohmann::json written = *type == ValueType::integer ? nlohmann::json(std::get<std::int32_t>(value))
                                                               : nlohmann::json(options.value);
    if (ctx.json) {
        printJson({{"name", options.name}, {"value", written}, {"settingsFile", store.file().string()}});
    } else {
        std::cout << options.name << "\t" << (written.is_string() ? options.value : written.dump()) << "\n";
    }
    return kExitOk;
}

}  // namespace

void addSettingsCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<SettingsOptions>();
    auto* settings = app.add_subcommand("settings", "Show or change the settings of the program");
    settings->require_subcommand(1);

    auto* show =
        settings->add_subcommand("show", "The settings as the program loads them, and its file locations");
    show->callback([&ctx, options] { ctx.status = showSettings(ctx); });

    auto* set = settings->add_subcommand("set", "Write one value of the store with its type");
    set->add_option("name", options->name, "Value name (Language, Id, Prog, UseProxy, ProxyServer, ...)")
        ->required();
    set->add_option("value", options->value, "The value: a number (decimal, 0x-hex, negative) or a text")
        ->required();
    // The parser rejects other words here, so typeOf normally sees integer, text or nothing.
    set->add_option("--type", options->type, "integer or text; needed for names the program does not know")
        ->check(CLI::IsMember({"integer", "text"}));
    set->callback([&ctx, options] { ctx.status = setSetting(ctx, *options); });
}

}  // namespace quorvel::cli
