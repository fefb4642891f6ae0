/*
 * Turns command-line text into numbers, and results into stderr lines and JSON, for the qvl
 * commands. Numeric options go through addParsed, which runs parseNumber or parseWord while the
 * command line is parsed and raises a validation error when they return nothing. Failures go
 * through reportError, which takes its English text from ctx.texts and returns the exit status for
 * the command to pass on. The --program-dir override enters in appEnvironment, on which
 * programDatabasePath builds.
 */
#include "tools/cli_support.h"

#include <charconv>
#include <iostream>

#include "core/file_locations.h"
#include "core/utf.h"

namespace quorvel::cli {

// The sign comes off first and the rest is parsed as unsigned, so "-0x10" gives -16, while "--5"
// is rejected at its second minus.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // The size test leaves a bare "0x" to the decimal parse, which stops at the x and so fails the
    // check on `end`.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The limit is on the magnitude, so results run from -4294967295 to 4294967295; trailing
    // characters, as in "12a", also make the text invalid.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

std::optional<std::uint32_t> parseWord(std::string_view text) {
    const auto value = parseNumber(text);
    if (!value)
        return std::nullopt;
    // The cast wraps modulo 2^32: -2 becomes 0xFFFFFFFE.
    return static_cast<std::uint32_t>(*value);
}

namespace {

template <typename T, typename Parse>
CLI::Option* addParsed(CLI::App& command, const std::string& name, T& target, const std::string& description,
                       Parse parse) {
    // The callback holds a reference to target, which must outlive the parsing; an option that is
    // not given leaves target at its initial value.
    auto* option = command.add_option_function<std::string>(
        name,
        [&target, parse, name](const std::string& text) {
            const auto value = parse(text);
            if (!value)
                throw CLI::ValidationError(name, "not a number: " + text);
            target = static_cast<T>(*value);
        },
        description);
    option->type_name("NUMBER");
    return option;
}

}  // namespace

CLI::Option* addNumber(CLI::App& command, const std::string& name, std::uint32_t& target,
                       const std::string& description) {
    return addParsed(command, name, target, description, parseWord);
}

CLI::Option* addNumber(CLI::App& command, const std::string& name, std::int64_t& target,
                       const std::string& description) {
    return addParsed(command, name, target, description, parseNumber);
}

AppEnvironment appEnvironment(const CliContext& ctx) {
    AppEnvironment environment = AppEnvironment::fromProcess();
    if (!ctx.programDirectory.empty())
        environment.programDirectory = ctx.programDirectory;
    return environment;
}

std::filesystem::path programDatabasePath(const CliContext& ctx) {
    const AppEnvironment environment = appEnvironment(ctx);
    const FileLocations locations =
        computeFileLocations(environment.programDirectory, environment.userDataDirectory);
    prepareDataDirectory(locations);
    return locations.databasePath;
}

std::string englishText(CliContext& ctx, ErrorCode code) {
    if (code == kSuccess)
        return "";
    const int language = ctx.texts.language();
    // The table holds one current language, so it is switched to 0 for this lookup and put back
    // afterwards.
    ctx.texts.setLanguage(0);
    std::string text = toUtf8(ctx.texts.text(static_cast<std::int32_t>(code)));
    ctx.texts.setLanguage(language);
    return text;
}

int reportError(CliContext& ctx, ErrorCode code) {
    return reportError(ctx, code, englishText(ctx, code));
}

int reportError(CliContext& ctx, ErrorCode code, const std::string& message) {
    std::cerr << "error 0x" << hex(code) << ": " << message << "\n";
    if (ctx.json)
        printJson({{"error", code}, {"message", message}});
    return kExitError;
}

void printJson(const nlohmann::json& value) {
    // The replace handler substitutes invalid UTF-8 in a string; the default handler would throw
    // instead.
    std::cout << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void printJsonLine(const nlohmann::json& value) {
    std::cout << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

std::string hex(std::uint32_t value) {
    // Eight digits are the longest result; to_chars writes no terminator, so the string is cut at
    // `end`.
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    return std::string(buffer, end);
}

}  // namespace quorvel::cli
