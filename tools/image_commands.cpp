/*
 * Builds remote memory images from a code database and reports how the build went. Each subcommand
 * parses its key lists, opens the database, runs a RemoteImage over it, and prints the result
 * fields as text or JSON. The g1 and g2 commands also write image bytes to a file, while blocks
 * reports on two blocks without writing one. A failed build still prints its result fields, after
 * which finishBuild turns the code into the exit status. The loaded database must stay alive as
 * long as the RemoteImage that was made from it.
 */
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/exchange_buffer.h"
#include "core/utf.h"
#include "database/byte_order.h"
#include "database/code_database.h"
#include "linker/remote_image.h"
#include "tools/catalogue_commands.h"
#include "tools/commands.h"

namespace quorvel::cli {

namespace {

// The lists stay as text until parseKeyList converts them in the run functions, so a bad item
// there ends in kExitUsage from the command itself, not in a parse error.
struct ImageOptions {
    std::string database;
    std::uint32_t remoteId = 0;
    std::vector<std::string> models;
    std::vector<std::string> starts;
    std::string output;
    bool trace = false;
};

// Passes the linker's trace text on to a stream unchanged. It keeps a reference, so the stream
// must outlive the sink.
class StreamTraceSink : public LinkTraceSink {
  public:
    explicit StreamTraceSink(std::ostream& stream) : stream_(stream) {}
    void write(std::string_view text) override { stream_ << text; }

  private:
    std::ostream& stream_;
};

// Up to eight numbers; the keys not given are empty (or 0 for region starts).
std::optional<ModelIds> parseKeyList(const std::vector<std::string>& items, std::uint32_t missing) {
    ModelIds values;
    // Filling first gives the keys that were not named their value: the items "5" and "7" yield 5,
    // 7 and then `missing` for the remaining keys.
    values.fill(missing);
    // Checked before the loop, since the loop writes by index into an array of fixed size.
    if (items.size() > kDeviceKeys)
        return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto value = parseWord(items[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return values;
}

// Replaces any existing file and writes straight to the path, not atomically. On failure it prints
// its own message, so callers just return kExitError.
bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test brings out errors that appear when buffered data is flushed. A
    // failed open also leaves the stream in a failed state, so this one test covers opening,
    // writing and closing.
    file.close();
    if (file)
        return true;
    std::cerr << "qvl image: cannot write " << path << "\n";
    return false;
}

// A build result that is not 0 is reported on stderr like any error; the JSON object carries it.
int finishBuild(CliContext& ctx, ErrorCode result) {
    if (result == kSuccess)
        return kExitOk;
    // Not done through reportError, which with --json would put a second object on stdout after
    // the one the command has printed.
    std::cerr << "error 0x" << hex(result) << ": " << englishText(ctx, result) << "\n";
    return kExitError;
}

// Links an image, writes it to the output file and prints its address range with its length and
// checksum words.
int runLinked(CliContext& ctx, const ImageOptions& options) {
    const auto models = parseKeyList(options.models, kNoModel);
    if (!models) {
        std::cerr << "qvl image g1: --models takes at most eight model ids\n";
        return kExitUsage;
    }
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    auto image = std::make_unique<RemoteImage>(loaded->database, ctx.texts);
    // With --json the trace goes to stderr, so that stdout holds nothing but the JSON object.
    StreamTraceSink sink(ctx.json ? std::cerr : std::cout);
    if (options.trace)
        image->setTraceSink(&sink);

    LinkedImage linked;
    const ErrorCode result = image->buildLinkedImage(options.remoteId, *models, linked);
    // Whether there is an image to write is judged by its address range, not by the result code,
    // so a build that returns an error can still leave a file when it set a range.
    const bool finished = linked.imageLast > linked.imageFirst;
    std::uint32_t lengthWord = 0, checksumWord = 0;
    if (finished) {
        const auto bytes = image->bytesAt(linked.imageFirst);
        lengthWord = readLe16(bytes.data());
        // The length word is read at the start of the image, the checksum word at the address one
        // below the linker's imageEnd().
        checksumWord =
            readLe16(image->bytesAt(static_cast<std::uint32_t>(image->linker().imageEnd() - 1)).data());
        // imageLast is inclusive, hence the + 1: a range from 0x100 to 0x1FF is 0x100 bytes.
        if (!writeFile(options.output, bytes.first(linked.imageLast - linked.imageFirst + 1)))
            return kExitError;
    }
    if (ctx.json) {
        printJson({{"result", result},
                   {"imageFirst", linked.imageFirst},
                   {"imageLast", linked.imageLast},
                   {"lengthWord", lengthWord},
                   {"checksumWord", checksumWord},
                   {"message", englishText(ctx, result)}});
    } else {
        std::cout << "result " << hex(result) << "\nimageFirst " << hex(linked.imageFirst) << "\nimageLast "
                  << hex(linked.imageLast) << "\nlengthWord " << hex(lengthWord) << "\nchecksumWord "
                  << hex(checksumWord) << "\n";
    }
    return finishBuild(ctx, result);
}

// Copies the span into a vector, which nlohmann::json turns into an array of numbers.
nlohmann::json numbers(std::span<const std::uint32_t> values) {
    return std::vector<std::uint32_t>(values.begin(), values.end());
}

int runDirect(CliContext& ctx, const ImageOptions& options) {
    const auto models = parseKeyList(options.models, kNoModel);
    // A region start that is not given counts as 0, whereas a model that is not given counts as
    // kNoModel.
    auto starts = parseKeyList(options.starts, 0);
    if (!models || !starts) {
        std::cerr << "qvl image g2: --models and --starts take at most eight numbers each\n";
        return kExitUsage;
    }
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    auto image = std::make_unique<RemoteImage>(loaded->database, ctx.texts);
    DirectImage direct;
    const ErrorCode result = image->buildDirectImage(options.remoteId, *models, *starts, direct);
    // Unlike in runLinked, the file is written on success alone; after a failed build an existing
    // output file stays untouched.
    if (result == kSuccess && !writeFile(options.output, image->bytesAt(0)))
        return kExitError;
    if (ctx.json) {
        printJson({{"result", result},
                   {"keyCount", direct.keyCount},
                   {"regionStarts", numbers(*starts)},
                   {"regionEnds", numbers(direct.regionEnds)},
                   {"emptyRegionMask", direct.emptyRegionMask},
                   {"message", englishText(ctx, result)}});
    } else {
        std::cout << "result " << hex(result) << "\nkeyCount " << direct.keyCount << "\nregionEnds";
        for (const std::uint32_t end : direct.regionEnds)
            std::cout << " " << hex(end);
        std::cout << "\nemptyRegionMask " << hex(direct.emptyRegionMask) << "\n";
    }
    return finishBuild(ctx, result);
}

// Loads the base and the common block in turn and reports on both, even if the first fails to
// load.
int runBlocks(CliContext& ctx, const ImageOptions& options) {
    auto loaded = openDatabase(ctx, options.database);
    if (!loaded)
        return ctx.status;
    auto image = std::make_unique<RemoteImage>(loaded->database, ctx.texts);
    nlohmann::json report;
    ErrorCode firstError = kSuccess;
    for (const auto& [kind, name] :
         {std::pair{BlockKind::base, "base"}, std::pair{BlockKind::common, "common"}}) {
        // Declared inside the loop so that the second block starts from fresh values and shows
        // nothing left over from the first.
        BlockLoad block;
        const ErrorCode result = image->loadBlock(kind, options.remoteId, block);
        // Keeps the earliest failure for the exit status: results 0 and 5 give 5, while 3 and 5
        // give 3.
        if (!firstError)
            firstError = result;
        report[name] = {{"result", result},
                        {"version", block.version},
                        {"regionStarts", numbers(block.regionStarts)},
                        {"regionEnds", numbers(block.regionEnds)},
                        {"message", englishText(ctx, result)}};
        // The text line shows the first two regions; the JSON report carries the full lists.
        if (!ctx.json) {
            std::cout << name << " result " << hex(result) << " version " << hex(block.version) << " regions "
                      << hex(block.regionStarts[0]) << "-" << hex(block.regionEnds[0]) << " "
                      << hex(block.regionStarts[1]) << "-" << hex(block.regionEnds[1]) << "\n";
        }
    }
    if (ctx.json)
        printJson(report);
    return finishBuild(ctx, firstError);
}

// Adds the subcommand with the two options that the image commands share. They bind to `options`,
// which must therefore outlive the parsing.
CLI::App* imageCommand(CLI::App& parent, const char* name, const char* description, ImageOptions& options) {
    auto* command = parent.add_subcommand(name, description);
    addDatabaseOption(*command, options.database);
    addNumber(*command, "--remote", options.remoteId, "Remote id")->required();
    return command;
}

}  // namespace

void addImageCommands(CLI::App& app, CliContext& ctx) {
    // Shared by the three subcommands and kept alive by their callbacks, which run after this
    // function has returned.
    auto options = std::make_shared<ImageOptions>();
    auto* image = app.add_subcommand("image", "Build the memory images of remotes from a code database");
    image->require_subcommand(1);

    auto* g1 = imageCommand(*image, "g1", "Link the user image of a G1 remote", *options);
    // The delimiter splits "5,7" into two items, so a list can be given as one argument.
    g1->add_option("--models", options->models, "Model ids of device keys 1 to 8 (-1 = empty)")
        ->delimiter(',');
    g1->add_option("-o", options->output, "File for the bytes image first to image last")->required();
    g1->add_flag("--trace", options->trace, "Print the linker's trace lines");
    g1->callback([&ctx, options] { ctx.status = runLinked(ctx, *options); });

    auto* g2 = imageCommand(*image, "g2", "Build the direct image of a G2 remote", *options);
    g2->add_option("--models", options->models, "Model ids of device keys 1 to 8 (-1 = empty)")
        ->delimiter(',');
    g2->add_option("--starts", options->starts, "Region starts reported by the remote")->delimiter(',');
    g2->add_option("-o", options->output, "File for the 32 KiB image")->required();
    g2->callback([&ctx, options] { ctx.status = runDirect(ctx, *options); });

    auto* blocks =
        imageCommand(*image, "blocks", "Versions and regions of the base and common blocks", *options);
    blocks->callback([&ctx, options] { ctx.status = runBlocks(ctx, *options); });
}

}  // namespace quorvel::cli
