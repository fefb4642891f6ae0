#include <fstream>
#include <iostream>
#include <iterator>

#include "core/installer_signature.h"
#include "core/text_table.h"
#include "core/utf.h"
#include "database/code_database.h"
#include "server/command/server_commands.h"
#include "server/system_clock.h"
#include "server/update_store.h"

namespace quorvel::server {

namespace {

// Both publish commands use this struct; version and publicKey are filled and read for installers
// alone.
struct PublishOptions {
    std::string file;
    std::string version;
    std::string publicKey;
};

struct CountOptions {
    std::int64_t installation = 0;
    std::uint32_t count = 0;
};

bool readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // An empty file is no failure here and gives no bytes.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Gives the code in hexadecimal and its message with newlines turned into spaces, so that the
// error stays on one line.
std::string errorLine(ErrorCode code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", code);
    TextTable texts;
    std::string text = toUtf8(texts.text(static_cast<std::int32_t>(code)));
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return std::string(hex) + ": " + text;
}

// The migrated store of a maker's command, or none with the error printed.
std::unique_ptr<UpdateStore> openStore(const CommandContext& ctx, const char* command) {
    auto store = std::make_unique<UpdateStore>(resolveStoreUri(ctx.store), 1);
    if (const auto error = store->migrate()) {
        std::cerr << "quorvel-server " << command << ": " << *error << "\n";
        return nullptr;
    }
    return store;
}

int publish(const CommandContext& ctx, const char* command, std::string_view kind, std::int64_t version,
            const std::vector<std::uint8_t>& content) {
    auto store = openStore(ctx, command);
    if (!store)
        return kExitError;
    if (const auto error = store->publishFile(kind, version, content, systemSeconds())) {
        std::cerr << "quorvel-server " << command << ": " << error->message << "\n";
        return kExitError;
    }
    return kExitOk;
}

int publishDatabase(const CommandContext& ctx, const PublishOptions& options) {
    // Loaded exactly as the program loads it: what the clients could not load is never sent to them.
    CodeDatabase database;
    if (const ErrorCode result = database.load(options.file); result != kSuccess) {
        std::cerr << "quorvel-server publish-database: " << options.file << " is refused: error "
                  << errorLine(result) << "\n";
        return kExitError;
    }
    // The date is the version the file is published under, so a file whose date is 0 or 1 is
    // refused as undated.
    const std::uint32_t date = database.databaseDate();
    if (date <= 1) {
        std::cerr << "quorvel-server publish-database: " << options.file
                  << " is refused: it holds no dated tables\n";
        return kExitError;
    }
    std::vector<std::uint8_t> content;
    if (!readWhole(options.file, content)) {
        std::cerr << "quorvel-server publish-database: cannot read " << options.file << "\n";
        return kExitError;
    }
    const int status = publish(ctx, "publish-database", kDatabaseFileKind, date, content);
    if (status == kExitOk)
        std::cout << "published " << options.file << " (database date " << date << ", " << content.size()
                  << " bytes)\n";
    return status;
}

// "X.Y.Z" as the program version word (X << 24 | Y << 16 | Z) the clients send.
std::optional<std::uint32_t> versionWord(const std::string& text) {
    // The limits keep each part in its own bits: a Y of 256 would shift to 1 << 24, the lowest bit
    // of X.
    unsigned major = 0, minor = 0, build = 0;
    char end = 0;
    // Exactly 3 fields have to match. The %c takes a character left over after Z, so 2.5.300b
    // counts 4 and is refused, and 2.5 counts 2.
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &major, &minor, &build, &end) != 3 || major > 255 ||
        minor > 255 || build > 65535)
        return std::nullopt;
    // 2.5.300 gives 0x02000000 | 0x00050000 | 0x012C = 0x0205012C. With X on top a newer version
    // is a larger number: 2.0.0 is above 1.255.65535.
    return major << 24 | minor << 16 | build;
}

int publishInstaller(const CommandContext& ctx, const PublishOptions& options) {
    const auto version = versionWord(options.version);
    if (!version) {
        std::cerr
            << "quorvel-server publish-installer: --version wants X.Y.Z (X, Y below 256, Z below 65536)\n";
        return kExitError;
    }
    // Without --public-key the text is empty and the built-in key is used; a key that was given
    // but does not parse is an error and does not fall back to the built-in one.
    const auto key = options.publicKey.empty() ? builtInPublicKey() : parsePublicKey(options.publicKey);
    if (!key) {
        std::cerr << "quorvel-server publish-installer: the public key is not 64 hexadecimal digits\n";
        return kExitError;
    }
    // Checked before the store is touched, so an installer that fails here leaves nothing
    // published.
    if (const ErrorCode result = verifyInstaller(options.file, *key); result != kSuccess) {
        std::cerr << "quorvel-server publish-installer: " << options.file << " is refused: error "
                  << errorLine(result) << "\n";
        return kExitError;
    }
    std::vector<std::uint8_t> content;
    if (!readWhole(options.file, content)) {
        std::cerr << "quorvel-server publish-installer: cannot read " << options.file << "\n";
        return kExitError;
    }
    const int status = publish(ctx, "publish-installer", kInstallerFileKind, *version, content);
    if (status == kExitOk)
        std::cout << "published " << options.file << " (version " << options.version << ", " << content.size()
                  << " bytes)\n";
    return status;
}

int setProgrammingCount(const CommandContext& ctx, const CountOptions& options) {
    auto store = openStore(ctx, "set-programming-count");
    if (!store)
        return kExitError;
    // An unknown Id is not reported as a store error but through found, so the two cases get
    // separate messages.
    bool found = false;
    if (const auto error = store->setProgrammingCount(options.installation, options.count, found)) {
        std::cerr << "quorvel-server set-programming-count: " << error->message << "\n";
        return kExitError;
    }
    if (!found) {
        std::cerr << "quorvel-server set-programming-count: no installation " << options.installation << "\n";
        return kExitError;
    }
    return kExitOk;
}

}  // namespace

// The callbacks run inside app.parse, after this function has returned, so they hold the option
// structs through shared pointers; ctx is held by reference and belongs to main.
void addMakerCommands(CLI::App& app, CommandContext& ctx) {
    // One struct can serve two subcommands because main requires exactly one subcommand per run,
    // so their values do not mix.
    auto publishOptions = std::make_shared<PublishOptions>();
    auto* database =
        app.add_subcommand("publish-database", "Send this db.dat to every client with an older one");
    addStoreOption(*database, ctx);
    // ExistingFile refuses a missing path during the parse, so publishDatabase does not start.
    database->add_option("file", publishOptions->file, "The db.dat")->required()->check(CLI::ExistingFile);
    database->callback([&ctx, publishOptions] { ctx.status = publishDatabase(ctx, *publishOptions); });

    auto* installer = app.add_subcommand("publish-installer",
                                         "Send this signed installer to every client of an older version");
    addStoreOption(*installer, ctx);
    installer->add_option("--version", publishOptions->version, "The installer's program version X.Y.Z")
        ->required();
    installer->add_option("--public-key", publishOptions->publicKey,
                          "Check the signature with this key (64 hex digits) instead of the built-in one");
    installer->add_option("file", publishOptions->file, "The signed installer")
        ->required()
        ->check(CLI::ExistingFile);
    installer->callback([&ctx, publishOptions] { ctx.status = publishInstaller(ctx, *publishOptions); });

    auto countOptions = std::make_shared<CountOptions>();
    auto* count = app.add_subcommand("set-programming-count",
                                     "Make the next answer to an installation set its programming count");
    addStoreOption(*count, ctx);
    // A request carries the Id as an unsigned 32-bit word, so the range ends at 0xFFFFFFFF; 0 is
    // refused while parsing.
    count->add_option("id", countOptions->installation, "The installation Id")
        ->required()
        ->check(CLI::Range(1ll, 0xFFFFFFFFll));
    count->add_option("count", countOptions->count, "The programming count")->required();
    count->callback([&ctx, countOptions] { ctx.status = setProgrammingCount(ctx, *countOptions); });
}

}  // namespace quorvel::server
