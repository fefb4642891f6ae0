/*
 * Adds the text subcommand, which prints one text, the language names or the whole table. CLI11
 * fills a shared options struct while parsing, then runs a callback that picks one of three print
 * functions and stores its exit code in ctx.status. Each print function has a JSON form and a
 * plain form, chosen by ctx.json. Printing a single text also changes ctx.texts, because the
 * language and an optional prepared message are set there before the lookup.
 */
#include <iostream>
#include <string>
#include <vector>

#include "core/utf.h"
#include "tools/commands.h"

namespace quorvel::cli {

namespace {

struct TextOptions {
    std::string id;
    std::int64_t language = 0;
    // Empty, or the two values of --prepared: a format id and its argument. printText reads [1]
    // once it finds the vector not empty, so the option must go on demanding two.
    std::vector<std::string> prepared;
    bool languages = false;
    bool table = false;
};

nlohmann::json textsJson(const LanguageTexts& texts) {
    auto list = nlohmann::json::array();
    // A null pointer becomes a JSON null and is not skipped, so the texts after it keep their
    // places in the array.
    for (const char16_t* text : texts) list.push_back(text ? nlohmann::json(toUtf8(text)) : nlohmann::json());
    return list;
}

int printTable(CliContext& ctx) {
    // The lists start as explicit arrays, so one without records prints as [] and not as null.
    nlohmann::json table = {{"texts", nlohmann::json::array()},
                            {"categories", nlohmann::json::array()},
                            {"languages", nlohmann::json::array()}};
    for (const auto& record : TextTable::textRecords()) {
        table["texts"].push_back({{"id", record.id}, {"texts", textsJson(record.texts)}});
    }
    for (const auto& record : TextTable::categoryRecords()) {
        table["categories"].push_back({{"code", record.category}, {"texts", textsJson(record.texts)}});
    }
    for (int index = 0; index < kLanguageCount; ++index) {
        table["languages"].push_back(toUtf8(ctx.texts.languageName(index)));
    }
    if (ctx.json) {
        printJson(table);
        return kExitOk;
    }
    for (const auto& record : table["texts"]) {
        // dump() leaves the text quoted, with line breaks and tabs escaped, so a record stays on
        // one line. Only the first text of each record appears in the plain form.
        std::cout << record["id"] << "\t" << record["texts"][0].dump() << "\n";
    }
    for (const auto& record : table["categories"]) {
        std::cout << "0x" << hex(record["code"]) << "\t" << record["texts"][0].dump() << "\n";
    }
    return kExitOk;
}

int printLanguages(CliContext& ctx) {
    auto names = nlohmann::json::array();
    for (int index = 0; index < kLanguageCount; ++index) names.push_back(toUtf8(ctx.texts.languageName(index)));
    if (ctx.json) {
        printJson({{"languages", names}});
    } else {
        for (int index = 0; index < kLanguageCount; ++index) {
            std::cout << index << "\t" << names[index].get<std::string>() << "\n";
        }
    }
    return kExitOk;
}

int printText(CliContext& ctx, const TextOptions& options) {
    const auto id = parseWord(options.id);
    if (!id) {
        std::cerr << "qvl text: not a text id: " << options.id << "\n";
        return kExitUsage;
    }
    // The language comes first, so that both the prepared message and the lookup below run with it
    // in force.
    ctx.texts.setLanguage(static_cast<std::int32_t>(options.language));
    if (!options.prepared.empty()) {
        const auto formatId = parseWord(options.prepared[0]);
        if (!formatId) {
            std::cerr << "qvl text: not a text id: " << options.prepared[0] << "\n";
            return kExitUsage;
        }
        ctx.texts.setFormattedMessage(*formatId, fromUtf8(options.prepared[1]));
    }
    const std::string text = toUtf8(ctx.texts.text(static_cast<std::int32_t>(*id)));
    if (ctx.json) {
        printJson({{"id", static_cast<std::int32_t>(*id)}, {"language", options.language}, {"text", text}});
    } else {
        std::cout << text << "\n";
    }
    return kExitOk;
}

}  // namespace

void addTextCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<TextOptions>();
    auto* command = app.add_subcommand("text", "Show a text of the text table, an error message, or the table");
    command->add_option("id", options->id, "Text id or error code (decimal or 0x-hex, may be negative)");
    addNumber(*command, "--lang", options->language, "Language index (0 English ... 21 Serbian)");
    command->add_option("--prepared", options->prepared, "Prepare a message first: FORMAT_ID ARGUMENT")
        ->expected(2)
        ->allow_extra_args(false);
    command->add_flag("--languages", options->languages, "List the 22 language names by index");
    command->add_flag("--table", options->table, "The whole table (with --json: every text of every language)");
    // Parsing happens after this function has returned, so the callback shares ownership of the
    // options, while ctx is a reference and must outlive the parse. The tests run in order:
    // --table wins over --languages, and both win over an id.
    command->callback([&ctx, options] {
        if (options->table) {
            ctx.status = printTable(ctx);
        } else if (options->languages) {
            ctx.status = printLanguages(ctx);
        } else if (options->id.empty()) {
            std::cerr << "qvl text: give a text id, --languages or --table\n";
            ctx.status = kExitUsage;
        } else {
            ctx.status = printText(ctx, *options);
        }
    });
}

}  // namespace quorvel::cli
