// A database that arrives in an update, carried out by the application's own objects: the real database,
// its files and the settings store.
#include <gtest/gtest.h>

#include "context/app_context.h"
#include "core/tests/failing_file_output.h"
#include "core/tests/temp_directory.h"
#include "database/database_errors.h"
#include "database/database_format.h"
#include "database/database_writer.h"
#include "programmer/scripted_backend.h"
#include "update/response_applier.h"
#include "update/tagged_record_stream.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

using Bytes = std::vector<std::uint8_t>;

// Builds a database with one brand, one device type and one model. The date and the model name are
// what tell two such files apart in the checks.
Bytes catalogueFile(std::uint32_t date, std::u16string modelName) {
    Catalogue catalogue;
    catalogue.date = date;
    catalogue.brands.push_back({1, std::nullopt, u"BRAND"});
    catalogue.deviceTypes.push_back({1, u"TV"});
    catalogue.models.push_back({10, 1, 1, 100, std::move(modelName), 0});
    Bytes file;
    std::string detail;
    EXPECT_EQ(DatabaseWriter().build(catalogue, file, detail), kSuccess) << detail;
    return file;
}

// Appends the word lowest byte first: 0x11223344 becomes 44 33 22 11.
void putWord(Bytes& bytes, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Wraps a database as an update response: tag with file id, length, the bytes, end tag. The three
// words take 12 bytes, so a file of 300 bytes gives a body of 312.
Bytes databaseResponse(const Bytes& file) {
    Bytes body;
    putWord(body, kFileTag | kDatabaseFileId);
    putWord(body, static_cast<std::uint32_t>(file.size()));
    body.insert(body.end(), file.begin(), file.end());
    putWord(body, kEndTag);
    return body;
}

class ReceivedDatabaseTest : public ::testing::Test {
  protected:
    // The Data directory has to exist before computeLocations, which then chooses it over the
    // user's directory, and the locations have to be known before databasePath is written. Each
    // test thus starts with a loaded database of date 1000.
    ReceivedDatabaseTest() {
        fs::create_directories(directory / "program" / "Data");
        AppEnvironment environment;
        environment.programDirectory = directory / "program";
        environment.userDataDirectory = directory / "data";
        environment.settingsFile = directory / "config" / "settings.json";
        context = std::make_unique<AppContext>(environment, std::make_unique<ScriptedBackend>());
        context->computeLocations();
        writeFile(context->locations.databasePath, text(catalogueFile(1000, u"OLD-1")));
        EXPECT_EQ(context->loadDatabase(), kSuccess);
    }

    static std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

    // Applies the response the way the update window does, noting what each load of the database took.
    ErrorCode apply(const Bytes& body) {
        // The context's own environment is kept except for loadDatabase, whose replacement does
        // the same load and also records its peak. It is set before the applier receives the
        // environment.
        UpdateEnvironment update = context->updateEnvironment();
        update.loadDatabase = [this](const fs::path& file) {
            const ErrorCode result = context->loadDatabase(file);
            loadPeaks.push_back(context->database.loadPeakBytes());
            return result;
        };
        ResponseApplier applier(update);
        applier.apply(body);
        return applier.databaseError();
    }

    // Wants exactly one row, so a model left over from the other database fails the check too.
    bool answersWith(std::u16string_view model) {
        const auto rows = context->database.search(1, u"", u"", 10);
        return rows.size() == 1 && rows[0].model == model;
    }

    TempDirectory directory;
    std::unique_ptr<AppContext> context;
    // One entry for each load made through apply(); the load in the constructor is not among them.
    std::vector<std::uint64_t> loadPeaks;
};

TEST_F(ReceivedDatabaseTest, AGoodOneReplacesDbDatAndIsLoaded) {
    const Bytes received = catalogueFile(2000, u"NEW-2");
    EXPECT_EQ(apply(databaseResponse(received)), kSuccess);
    EXPECT_TRUE(context->databaseReceived);
    EXPECT_EQ(readFile(context->locations.databasePath), text(received));
    EXPECT_EQ(context->database.databaseDate(), 2000u);
    EXPECT_TRUE(answersWith(u"NEW-2"));
    EXPECT_EQ(loadPeaks.size(), 1u);  // loaded once, from beside db.dat
}

// A damaged database from the server never destroys the good one.
TEST_F(ReceivedDatabaseTest, ADamagedOneLeavesDbDatAsItWasAndLoaded) {
    const std::string before = readFile(context->locations.databasePath);
    const Bytes good = catalogueFile(2000, u"NEW-2");
    Bytes flipped = good;
    // Flips a single bit and keeps the size, so the length alone cannot give the damage away.
    flipped[flipped.size() - 10] ^= 0x40;
    const Bytes damages[] = {Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
                             flipped, Bytes(64, 0x5A)};
    for (const Bytes& damaged : damages) {
        EXPECT_NE(apply(databaseResponse(damaged)), kSuccess);
        EXPECT_FALSE(context->databaseReceived);
        EXPECT_EQ(readFile(context->locations.databasePath), before);
        EXPECT_EQ(context->database.databaseDate(), 1000u);
        EXPECT_TRUE(answersWith(u"OLD-1"));
        EXPECT_EQ(testing::directoryNames(context->locations.dataDirectory),
                  std::vector<std::string>{"db.dat"});
    }
}

// A database whose tables claim far more than any catalogue is refused before its memory is taken, also
// when it arrives in an update: here 1.1 GB of models in a file of 1 MiB, whose stream is long enough for
// deflate to make that much of it.
TEST_F(ReceivedDatabaseTest, ABombIsRefusedBeforeItsMemoryIsTaken) {
    Bytes bomb = catalogueFile(2000, u"NEW-2");
    // A view of the models entry inside the file's bytes: past the header, then one entry size for
    // each slot before it. Encoding into it changes the bomb in place.
    const auto entryBytes = [&] {
        return std::span<std::uint8_t, kDirectoryEntrySize>(
            bomb.data() + kHeaderSize + slot::kModels * kDirectoryEntrySize, kDirectoryEntrySize);
    };
    DirectoryEntry models = decodeDirectoryEntry(entryBytes());
    models.count = 25'000'000;
    // The stream is to begin at the present end of the file, so the offset is taken before the
    // noise is appended.
    models.dataOffset = static_cast<std::uint32_t>(bomb.size());
    models.dataStreamSize = 1u << 20;
    models.indexStreamSizes = {};
    encodeDirectoryEntry(models, entryBytes());
    // The fixed seed gives the same bytes in each run. The top byte is used since the low bits of
    // such a generator repeat after few steps.
    std::uint32_t noise = 12345;
    for (std::uint32_t i = 0; i < models.dataStreamSize; ++i) {
        noise = noise * 1103515245u + 12345u;
        bomb.push_back(static_cast<std::uint8_t>(noise >> 24));
    }
    // Taken only after the appending, because push_back can move the vector's storage and leave an
    // earlier span dangling.
    const std::span<std::uint8_t, kHeaderSize> headerBytes(bomb.data(), kHeaderSize);
    FileHeader header = decodeHeader(headerBytes);
    // Both checksums are made to fit the changed entry, so that they do not cause the refusal. The
    // directory's comes first because it is a field of the header whose checksum follows.
    header.directoryChecksum =
        computeDirectoryChecksum({bomb.data() + kHeaderSize, header.tableCount * kDirectoryEntrySize});
    header.headerChecksum = computeHeaderChecksum(header);
    encodeHeader(header, headerBytes);

    const std::string before = readFile(context->locations.databasePath);
    EXPECT_EQ(apply(databaseResponse(bomb)), kDatabaseBadHeader);
    // Two loads: the refused one, then another after which the old database answers. The first
    // must stay below 65,536 bytes.
    ASSERT_EQ(loadPeaks.size(), 2u);
    EXPECT_LT(loadPeaks[0], 64u * 1024) << "taken by the refused load";
    EXPECT_EQ(readFile(context->locations.databasePath), before);
    EXPECT_TRUE(answersWith(u"OLD-1"));
}

// What killed writers left beside db.dat, setup.exe and the settings is gone when the program starts.
TEST_F(ReceivedDatabaseTest, LeftoversOfKilledWritesAreRemovedAtStart) {
    const fs::path data = context->locations.dataDirectory;
    // These three names have the shape a PendingFile gives, ending in six letters or digits, and
    // no writer holds a lock on them; notes.txt lacks the shape and stays.
    writeFile(data / ".db.dat.Ab12Cd", std::string(4096, 'x'));
    writeFile(data / ".setup.exe.Zy98Xw", "x");
    writeFile(directory / "config" / ".settings.json.Qq11Qq", "{");
    writeFile(data / "notes.txt", "kept");
    context->computeLocations();
    EXPECT_EQ(testing::directoryNames(data), (std::vector<std::string>{"db.dat", "notes.txt"}));
    EXPECT_TRUE(testing::directoryNames(directory / "config").empty());
}

}  // namespace
}  // namespace quorvel
