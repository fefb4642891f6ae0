/*
 * Adds the catalogue query subcommands to the command line and prints their answers as JSON or as
 * plain text. addCatalogueQueryCommands ties the options of all subcommands to one QueryOptions
 * object, and queryCommand stores the function to run in the subcommand's callback. That function
 * opens the database with openDatabase, asks it or reads its records, and returns the exit status,
 * which the callback puts in ctx.status. A model, remote or message that is not found is a normal
 * answer and still gives kExitOk.
 */
#include "tools/catalogue_commands.h"

#include <iostream>

#include "core/settings.h"
#include "core/utf.h"
#include "database/picture.h"
#include "database/records.h"
#include "tools/terminal_text.h"

namespace quorvel::cli {

namespace {

using Json = nlohmann::json;

// One object serves all the subcommands, so id is a model id for one and a remote id for another.
// now stays empty unless --now is given, which keeps a given time of 0 apart from no time at all.
struct QueryOptions {
    std::string database;
    std::uint32_t types = 0;
    std::string brand;
    std::string model;
    std::int64_t maxRows = 1000;
    std::string ignore;
    std::uint32_t id = 0;
    std::uint32_t lastId = 0;
    std::uint32_t lastTime = 0;
    std::optional<std::uint32_t> now;
};

Json labelsJson(std::span<const std::u16string_view> labels) {
    // An explicit array makes an empty list print as [], where a default Json would print null.
    Json list = Json::array();
    for (const auto label : labels)
        list.push_back(toUtf8(label));
    return list;
}

int brands(CliContext& ctx, const QueryOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    // openDatabase has already reported the error and set ctx.status. The callback overwrites
    // ctx.status with the value returned here, so returning anything else would lose the error.
    if (!loaded)
        return ctx.status;
    const auto list = loaded->database.brandList();
    if (ctx.json) {
        Json texts = Json::array();
        for (const auto& brand : list)
            texts.push_back(toUtf8(brand));
        printJson({{"brands", texts}});
    } else {
        for (const auto& brand : list)
            std::cout << fileText(toUtf8(brand), std::cout) << "\n";
    }
    return kExitOk;
}

int types(CliContext& ctx, const QueryOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const DeviceTypeBoxes boxes = loaded->database.deviceTypeBoxes();
    if (ctx.json) {
        Json list = Json::array();
        for (std::size_t i = 0; i < boxes.boxes.size(); ++i) {
            const DeviceTypeBox& box = boxes.boxes[i];
            list.push_back({{"position", i},
                            {"shown", box.shown},
                            {"caption", toUtf8(box.caption)},
                            {"value", box.value}});
        }
        printJson({{"boxes", list}, {"shown", boxes.shown}});
        return kExitOk;
    }
    // Text output leaves out hidden boxes but keeps their positions: with box 1 hidden the lines
    // start with 0 and 2. The JSON form lists hidden boxes too, marked by shown.
    for (std::size_t i = 0; i < boxes.boxes.size(); ++i) {
        const DeviceTypeBox& box = boxes.boxes[i];
        if (box.shown)
            std::cout << i << "\t0x" << hex(box.value) << "\t" << fileText(toUtf8(box.caption), std::cout)
                      << "\n";
    }
    return kExitOk;
}

int search(CliContext& ctx, const QueryOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    CodeDatabase& db = loaded->database;
    // The set the IgnoreChar setting gives: " -." and then its characters, at most 15 in all.
    std::u16string ignoreSet(Settings::kBaseIgnoreSet);
    // The base characters count towards the limit: three of them and a limit of 15 leave room for
    // 12, and the rest is cut off. The base set must not be longer than the limit, or the unsigned
    // subtraction would wrap and nothing would be cut.
    ignoreSet += fromUtf8(options.ignore).substr(0, Settings::kIgnoreSetLimit - ignoreSet.size());
    db.setIgnoreCharacters(ignoreSet);
    // maxRows is read as 64 bits and clamped here: 3000000000 becomes 2147483647, where a plain
    // cast would make it negative.
    const std::int32_t maxRows =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(options.maxRows, INT32_MIN, INT32_MAX));
    const auto rows = db.search(options.types, fromUtf8(options.brand), fromUtf8(options.model), maxRows);
    if (ctx.json) {
        Json list = Json::array();
        for (const SearchRow& row : rows) {
            list.push_back({{"row", row.row},
                            {"typeName", toUtf8(row.typeName)},
                            {"brand", toUtf8(row.brand)},
                            {"model", toUtf8(row.model)},
                            {"code", row.code},
                            {"hasKeyAssignment", row.hasKeyAssignment},
                            {"modelId", row.modelId},
                            {"background", row.background},
                            {"textColour", row.textColour}});
        }
        printJson({{"rows", list}});
        return kExitOk;
    }
    for (const SearchRow& row : rows) {
        std::cout << row.row << "\t" << fileText(toUtf8(row.typeName), std::cout) << "\t"
                  << fileText(toUtf8(row.brand), std::cout) << "\t" << fileText(toUtf8(row.model), std::cout)
                  << "\t" << row.code << "\t" << (row.hasKeyAssignment ? "keys" : "-") << "\t" << row.modelId
                  << "\n";
    }
    return kExitOk;
}

int model(CliContext& ctx, const QueryOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const ModelNames names = loaded->database.modelNames(options.id);
    const std::uint32_t document = loaded->database.keyAssignmentDocument(options.id);
    // The JSON form prints all its keys even for an unknown id, so a reader has to look at found
    // first.
    if (ctx.json) {
        printJson({{"found", names.found},
                   {"brandName", toUtf8(names.brandName)},
                   {"modelName", toUtf8(names.modelName)},
                   {"keyAssignmentDocument", document}});
    } else if (!names.found) {
        std::cout << "model " << options.id << " not found\n";
    } else {
        std::cout << fileText(toUtf8(names.brandName), std::cout) << "\t"
                  << fileText(toUtf8(names.modelName), std::cout) << "\tkey assignment " << document << "\n";
    }
    return kExitOk;
}

// The same keys for `qvl remote` (through the queries) and `qvl remotes` (record by record, so that a
// second record with the same remote id is shown as stored).
Json remoteJson(const RemoteInfo& info, const RemoteBuildParameters& parameters) {
    // keyLabels is cut to the keys the remote has, and to 8 at most, so that a larger keyCount
    // cannot ask for more labels than that. A remote with 6 keys lists six labels.
    return {
        {"found", info.found},
        {"name", toUtf8(info.name)},
        {"keyCount", info.keyCount},
        {"keyLabels", labelsJson(std::span(info.keyLabels).first(std::min<std::size_t>(info.keyCount, 8)))},
        {"reserved", info.reserved},
        {"familyKey", parameters.familyKey},
        {"layoutOffset", parameters.layoutOffset},
        {"commonBlockId", parameters.commonBlockId},
        {"commonModuleId", parameters.commonModuleId},
        {"sharedLayout", parameters.sharedLayout},
        {"special", parameters.special}};
}

void printRemote(const Json& remote) {
    // nlohmann::json keeps object keys sorted, so the lines come in alphabetical order and not in
    // the order of remoteJson. dump() puts strings in quotes and escapes control characters.
    for (const auto& [key, value] : remote.items())
        std::cout << key << ": " << value.dump() << "\n";
}

int remote(CliContext& ctx, const QueryOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const CodeDatabase& db = loaded->database;
    // The object is built before it is known whether the remote exists, and both kinds of output
    // then work from it.
    const Json result =
        remoteJson(db.remoteInfo(options.id, true, true), db.remoteBuildParameters(options.id));
    if (ctx.json) {
        printJson(result);
    } else if (!result["found"].get<bool>()) {
        std::cout << "remote 0x" << hex(options.id) << " not found\n";
    } else {
        printRemote(result);
    }
    return kExitOk;
}

int remotes(CliContext& ctx, const QueryOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const CodeDatabase& db = loaded->database;
    Json list = Json::array();
    for (std::uint32_t i = 0; i < db.count(slot::kRemotes); ++i) {
        const RemoteModelRecord record = RemoteModelRecord::read(db.record(slot::kRemotes, i));
        // The values are given by position, so they must follow the order of the struct's fields.
        // The first is found, true because the record is there. The key count is limited to
        // kMaxDeviceKeys, as many as the loop below has labels for.
        RemoteInfo info{true,
                        record.reserved,
                        db.string(record.name),
                        std::min<std::uint32_t>(record.deviceKeyCount, kMaxDeviceKeys),
                        {}};
        for (std::size_t k = 0; k < kMaxDeviceKeys; ++k)
            info.keyLabels[k] = db.string(record.keyLabels[k]);
        const RemoteBuildParameters parameters{true,
                                               record.familyKey,
                                               record.layoutOffset,
                                               info.keyCount,
                                               record.commonBlockId,
                                               record.commonModuleId,
                                               record.sharedLayout != 0,
                                               record.remoteId == kSpecialRemoteId};
        Json entry = remoteJson(info, parameters);
        // These two are added here because remoteJson gets neither of them from its arguments.
        // With the ids shown, two records of the same remote can be told apart.
        entry["remoteId"] = record.remoteId;
        entry["baseBlockId"] = record.baseBlockId;
        list.push_back(std::move(entry));
    }
    if (ctx.json) {
        printJson({{"remotes", list}});
    } else {
        for (const Json& entry : list) {
            std::cout << "0x" << hex(entry["remoteId"].get<std::uint32_t>()) << "\t"
                      << fileText(entry["name"].get<std::string>(), std::cout) << "\t" << entry["keyCount"]
                      << " keys\n";
        }
    }
    return kExitOk;
}

int message(CliContext& ctx, const QueryOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    const CodeDatabase& db = loaded->database;
    // Without --now the overload with two arguments is used, which leaves the current time to the
    // database.
    const auto next = options.now ? db.nextMessage(options.lastId, options.lastTime, *options.now)
                                  : db.nextMessage(options.lastId, options.lastTime);
    // Stays null when there is no message, so the JSON form then prints message as null.
    Json result;
    if (next) {
        // A picture that is absent or cannot be unpacked stays null, and the message is still
        // shown. Otherwise only its offset and size are given, not its pixels.
        Json picture;
        if (const auto blob = db.heapBlob(next->picture)) {
            Picture unpacked;
            if (unpackPicture(*blob, unpacked) == kSuccess) {
                picture = {{"offset", next->picture}, {"width", unpacked.width}, {"height", unpacked.height}};
            }
        }
        result = {{"id", next->id},
                  {"repeatInterval", next->repeatInterval},
                  {"text", toUtf8(next->text)},
                  {"picture", picture},
                  {"expiry", next->expiry}};
    }
    if (ctx.json) {
        printJson({{"message", result}});
    } else if (!next) {
        std::cout << "no message\n";
    } else {
        std::cout << next->id << "\t" << fileText(toUtf8(next->text), std::cout) << "\n";
    }
    return kExitOk;
}

CLI::App* queryCommand(CLI::App& app, CliContext& ctx, const std::shared_ptr<QueryOptions>& options,
                       const char* name, const char* description,
                       int (*run)(CliContext&, const QueryOptions&)) {
    auto* command = app.add_subcommand(name, description);
    addDatabaseOption(*command, options->database);
    // The callback runs after parsing, when the options have their values. It holds the shared
    // pointer by value, which keeps them alive after addCatalogueQueryCommands has returned. ctx
    // is held by reference and must outlive the parsing.
    command->callback([&ctx, options, run] { ctx.status = run(ctx, *options); });
    return command;
}

}  // namespace

std::unique_ptr<LoadedDatabase> openDatabase(CliContext& ctx, const std::string& path) {
    auto loaded = std::make_unique<LoadedDatabase>();
    const std::string file = path.empty() ? programDatabasePath(ctx).string() : path;
    // Any error code other than 0 takes this branch. Callers rely on a null result meaning that
    // the error is reported and ctx.status is set.
    if (const ErrorCode error = loaded->database.load(file)) {
        ctx.status = reportError(ctx, error);
        return nullptr;
    }
    return loaded;
}

// CLI11 keeps a reference to path and writes to it while parsing, so the string must still exist
// then.
CLI::Option* addDatabaseOption(CLI::App& command, std::string& path) {
    return command.add_option("--db", path, "The code database file (default: the program's db.dat)");
}

void addCatalogueQueryCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<QueryOptions>();
    queryCommand(app, ctx, options, "brands", "The brand list in display order", brands);
    queryCommand(app, ctx, options, "types", "The sixteen device-type boxes", types);
    auto* find = queryCommand(app, ctx, options, "search", "The result rows of a catalogue search", search);
    addNumber(*find, "--types", options->types, "Device type mask (0: all types)");
    find->add_option("--brand", options->brand, "Brand text (a brand list entry or its beginning)");
    find->add_option("--model", options->model, "Model text, found anywhere in the model name");
    addNumber(*find, "--max", options->maxRows, "Most rows (the MaxResult setting; default 1000)");
    // The check returns an empty string to accept the text and a message to refuse it. It counts
    // UTF-16 units and not bytes, so an é, two bytes in UTF-8, counts as one. The base characters
    // are not counted here but in search.
    find->add_option("--ignore", options->ignore,
                     "Characters ignored besides \" -.\" (the IgnoreChar setting)")
        ->check([](const std::string& text) {
            return fromUtf8(text).size() <= Settings::kIgnoreCharLimit ? std::string()
                                                                       : "at most 15 characters";
        });
    auto* names =
        queryCommand(app, ctx, options, "model", "Names and key-assignment document of a model", model);
    addNumber(*names, "id", options->id, "Model id (-1 for none)")->required();
    auto* one = queryCommand(app, ctx, options, "remote", "A remote model and its build parameters", remote);
    addNumber(*one, "id", options->id, "Remote id")->required();
    queryCommand(app, ctx, options, "remotes", "Every remote model record in table order", remotes);
    auto* news = queryCommand(app, ctx, options, "message", "The news message to show next", message);
    addNumber(*news, "--last-id", options->lastId, "Id of the message shown last (LastMsg)")->required();
    addNumber(*news, "--last-time", options->lastTime, "When it was shown (LastMsgTime)")->required();
    // The value is parsed by hand because it goes into an optional. Text that parseWord refuses
    // ends the parsing with a ValidationError, so the message query does not run.
    news->add_option_function<std::string>(
            "--now",
            [options](const std::string& text) {
                const auto value = parseWord(text);
                if (!value)
                    throw CLI::ValidationError("--now", "not a number: " + text);
                options->now = *value;
            },
            "The current time, seconds since 1970 (default: the clock)")
        ->type_name("NUMBER");
}

}  // namespace quorvel::cli
