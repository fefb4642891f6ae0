/*
 * Adds the tool subcommand, whose three children run a layout compression or one of two checksums
 * over bytes typed as hex. Each child collects its words in a vector of its own, and its callback
 * hands them to runTool with the kind of work. runTool turns the words into bytes, refuses
 * unusable input with a usage error, and prints the result as JSON or as plain hex.
 */
#include <cctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "linker/image_sums.h"
#include "linker/layout_compression.h"
#include "tools/commands.h"

namespace quorvel::cli {

namespace {

// Pairs of hex digits; blanks between bytes are allowed, so "0a0b" and "0a 0b" are the same.
std::optional<std::vector<std::uint8_t>> parseHexBytes(const std::vector<std::string>& words) {
    // Digits are gathered across all words before they are paired, so a byte may even be split
    // between words: "0" and "a0b" give 0a 0b. No words at all give an empty vector, not nullopt,
    // so the caller has to test for that too.
    std::string digits;
    for (const std::string& word : words) {
        for (const char c : word) {
            if (c == ' ' || c == '\t')
                continue;
            // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII
            // character can produce.
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            digits.push_back(c);
        }
    }
    if (digits.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // stoul cannot throw here, since each pair consists of two digits checked above.
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        if (!text.empty())
            text.push_back(' ');
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

enum class ToolKind { rle, g1sum, csum };

int runTool(CliContext& ctx, ToolKind kind, const std::vector<std::string>& words) {
    const auto bytes = parseHexBytes(words);
    if (!bytes || bytes->empty()) {
        std::cerr << "qvl tool: give the bytes as pairs of hex digits\n";
        return kExitUsage;
    }
    if (kind == ToolKind::rle) {
        std::vector<std::uint8_t> output(compressedLayoutCapacity(bytes->size()));
        // The buffer starts at the capacity for this input size; the encoder fills it and the
        // returned length then trims it to what was written.
        output.resize(compressLayout(*bytes, output));
        if (ctx.json) {
            printJson({{"bytes", output}, {"hex", hexBytes(output)}});
        } else {
            std::cout << hexBytes(output) << "\n";
        }
        return kExitOk;
    }
    if (kind == ToolKind::g1sum && bytes->size() % 2 != 0) {
        std::cerr << "qvl tool g1sum: the sum runs over 16-bit words; give an even number of bytes\n";
        return kExitUsage;
    }
    // Empty input was refused above, so the subtraction cannot wrap. The two sums take their end
    // differently: for 4 bytes g1BlockSum gets 3 and complementSum gets 4.
    const auto last = static_cast<std::uint32_t>(bytes->size() - 1);
    const std::uint32_t value =
        kind == ToolKind::g1sum ? g1BlockSum(*bytes, 0, last) : complementSum(*bytes, 0, last + 1);
    if (ctx.json) {
        printJson({{"value", value}, {"hex", hex(value)}});
    } else {
        std::cout << hex(value) << "\n";
    }
    return kExitOk;
}

}  // namespace

void addToolCommands(CLI::App& app, CliContext& ctx) {
    auto* tool = app.add_subcommand("tool", "Encodings and checksums of remote images, on given bytes");
    tool->require_subcommand(1);
    struct Entry {
        const char* name;
        const char* description;
        ToolKind kind;
    };
    static constexpr Entry kEntries[] = {
        {"rle", "The key-layout run-length code of the bytes", ToolKind::rle},
        {"g1sum", "The G1 rotate-and-add block sum over the bytes as 16-bit words", ToolKind::g1sum},
        {"csum", "The complement sum of the bytes", ToolKind::csum},
    };
    for (const Entry& entry : kEntries) {
        auto words = std::make_shared<std::vector<std::string>>();
        auto* command = tool->add_subcommand(entry.name, entry.description);
        command->add_option("hex", *words, "The bytes in hex, e.g. 0a0b0c or \"0a 0b 0c\"")->required();
        // The kind is copied and the words are shared, because the callback runs after this loop
        // is over.
        command->callback([&ctx, kind = entry.kind, words] { ctx.status = runTool(ctx, kind, *words); });
    }
}

}  // namespace quorvel::cli
