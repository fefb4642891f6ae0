#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_environment.h"
#include "core/error_code.h"
#include "core/text_table.h"

namespace quorvel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// What every command shares: the output mode, the texts for error messages, and the status to exit with.
struct CliContext {
    bool json = false;
    TextTable texts;
    int status = kExitOk;
    // --program-dir: act as the program installed in this directory (its Data beside it).
    std::filesystem::path programDirectory;
};

// The process's environment, with the program directory that --program-dir names.
AppEnvironment appEnvironment(const CliContext& ctx);

// The program's own db.dat in its DataDirectory, which is prepared (created, seeded with the shipped
// database) as the program prepares it at start-up.
std::filesystem::path programDatabasePath(const CliContext& ctx);

// Decimal, 0x-hexadecimal, or a negative decimal taken modulo 2^32 (so -1 is 0xFFFFFFFF).
std::optional<std::int64_t> parseNumber(std::string_view text);
std::optional<std::uint32_t> parseWord(std::string_view text);

// An option whose value goes through parseWord; anything else is a usage error.
CLI::Option* addNumber(CLI::App& command, const std::string& name, std::uint32_t& target,
                       const std::string& description);
CLI::Option* addNumber(CLI::App& command, const std::string& name, std::int64_t& target,
                       const std::string& description);

// The English text of a code as the program shows it (a prepared message included); empty for 0.
std::string englishText(CliContext& ctx, ErrorCode code);

// Prints "error 0x<code>: <English text>" on stderr, and {"error", "message"} on stdout with --json.
// Returns kExitError so a command can `return reportError(...)`.
int reportError(CliContext& ctx, ErrorCode code);
// The same with a message of the caller's in place of the code's own text.
int reportError(CliContext& ctx, ErrorCode code, const std::string& message);

void printJson(const nlohmann::json& value);
// One object on one line, written out at once: for output that goes on while the command runs.
void printJsonLine(const nlohmann::json& value);
std::string hex(std::uint32_t value);

}  // namespace quorvel::cli
