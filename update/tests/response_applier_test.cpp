#include "update/response_applier.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/core_errors.h"
#include "core/installer_signature.h"
#include "core/tests/failing_file_output.h"
#include "update/tests/update_environment_fixture.h"

namespace quorvel {
namespace {

using testing::Bytes;
using testing::concat;
using testing::fileRecord;
using testing::groupRecord;
using testing::readBytes;
using testing::words;
using testing::writeBytes;

class ResponseApplierTest : public testing::UpdateEnvironmentTest {
  protected:
    void apply(const Bytes& body) { applier.apply(body); }

    // The applier keeps a reference to env, so a test can swap fileOutput or acceptInstaller after
    // this point and the next apply uses it.
    ResponseApplier applier{env};
};

TEST_F(ResponseApplierTest, OnlyAnEndChangesNothing) {
    writeBytes(locations.databasePath, {1, 2, 3});
    log.start(1, 2, 3);
    apply(words({kEndTag}));
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(databaseReceived);
    EXPECT_EQ(readBytes(locations.databasePath), (Bytes{1, 2, 3}));
    EXPECT_EQ(readBytes(locations.logPath).size(), 20u);
}

TEST_F(ResponseApplierTest, GroupRecordsTakeEffectInOrder) {
    settings.id = 1;
    log.start(1, 2, 3);
    // 0x7CDEB7FF is the installation id tag with its low 8 bits set, which the walk masks off. The
    // language value is ignored, and the second count lies behind the group's end, so prog stays
    // 40.
    apply(groupRecord({{kProgrammingCountTag, 40},
                       {kSaveSettingsTag, 0},
                       {0x7CDEB7FF, 77},
                       {kDeleteLogTag, 5},
                       {kLanguageTag, 9},
                       {kGroupEndTag, 1},
                       {kProgrammingCountTag, 1}}));
    // One save, of the settings as the last record that asked for one left them.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].prog, 40);
    EXPECT_EQ(saved[0].id, 77);
    EXPECT_EQ(settings.prog, 40);
    EXPECT_EQ(settings.language, 0);
    // The old log is gone; the new one starts with the deletion, stamped with the new Id.
    EXPECT_EQ(readBytes(locations.logPath), words({kLogDeletedRecord, 1700000000, 77, 5}));
}

// An id record asks for a save by itself. Saving at each one would store 5000 copies; a single
// copy with id 5000 shows that the save is put off.
TEST_F(ResponseApplierTest, SettingsAreSavedOnceAsTheLastSavingRecordLeftThem) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
    for (std::uint32_t id = 1; id <= 5000; ++id)
        records.emplace_back(kInstallationIdTag, id);
    records.emplace_back(kProgrammingCountTag, 7);
    apply(groupRecord(records));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, 5000);
    EXPECT_EQ(saved[0].prog, 0);  // set after the last save: in memory only, as before
    EXPECT_EQ(settings.id, 5000);
    EXPECT_EQ(settings.prog, 7);
}

TEST_F(ResponseApplierTest, DatabaseIsReplacedOnlyByAWholeFile) {
    writeBytes(locations.databasePath, {1, 2, 3});
    apply(fileRecord(kDatabaseFileId, {}));
    EXPECT_FALSE(databaseReceived);
    EXPECT_EQ(readBytes(locations.databasePath), (Bytes{1, 2, 3}));

    // The second record runs past the body: the walk stops and the first one stays applied.
    apply(concat({fileRecord(kDatabaseFileId, {9, 9}), words({0x37AE03C9, 50, 0})}));
    EXPECT_TRUE(databaseReceived);
    EXPECT_EQ(readBytes(locations.databasePath), (Bytes{9, 9}));

    databaseReceived = false;
    // Of two database records the later one wins, and the unknown file id 77 leaves nothing in the
    // directory.
    apply(concat(
        {fileRecord(kDatabaseFileId, {4}), fileRecord(kDatabaseFileId, {5, 6, 7}), fileRecord(77, {1})}));
    EXPECT_TRUE(databaseReceived);
    EXPECT_EQ(readBytes(locations.databasePath), (Bytes{5, 6, 7}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locations.dataDirectory), {}), 1);
}

// A database that does not load never takes the place of the one that does.
TEST_F(ResponseApplierTest, DatabaseIsLoadedBesideDbDatBeforeItReplacesIt) {
    const Bytes previous{1, 2, 3};
    writeBytes(locations.databasePath, previous);
    const Bytes damaged{'X', 4, 5};
    apply(fileRecord(kDatabaseFileId, damaged));
    EXPECT_FALSE(databaseReceived);
    EXPECT_EQ(applier.databaseError(), 0x20006u);
    EXPECT_EQ(readBytes(locations.databasePath), previous);
    // The received file first, then db.dat again; nothing of the received one is left.
    EXPECT_EQ(loaded, (std::vector<Bytes>{damaged, previous}));
    EXPECT_EQ(testing::directoryNames(locations.dataDirectory), std::vector<std::string>{"db.dat"});

    // A good one after a damaged one in the same response replaces db.dat; the error is the last one's.
    loaded.clear();
    apply(concat({fileRecord(kDatabaseFileId, damaged), fileRecord(kDatabaseFileId, {6, 7})}));
    EXPECT_TRUE(databaseReceived);
    EXPECT_EQ(applier.databaseError(), kSuccess);
    EXPECT_EQ(readBytes(locations.databasePath), (Bytes{6, 7}));
    // The good database appears once: it is loaded before it replaces db.dat and not again
    // afterwards.
    EXPECT_EQ(loaded, (std::vector<Bytes>{damaged, previous, Bytes{6, 7}}));
}

TEST_F(ResponseApplierTest, DatabaseThatCannotBeWrittenSetsNoFlag) {
    // A directory in the way makes the final rename fail.
    std::filesystem::create_directories(locations.databasePath / "in-the-way");
    apply(fileRecord(kDatabaseFileId, {7, 7, 7, 7}));
    EXPECT_FALSE(databaseReceived);
    EXPECT_EQ(applier.databaseError(), kSuccess);
    EXPECT_EQ(applier.saveError(), kFileWriteFailed);
    EXPECT_TRUE(std::filesystem::is_directory(locations.databasePath / "in-the-way"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locations.dataDirectory), {}), 1);
}

TEST_F(ResponseApplierTest, FailingWritesLeaveThePreviousFilesAndNoFlag) {
    struct Case {
        std::uint16_t fileId;
        std::filesystem::path target;
        bool& flag;
    };
    const Case cases[] = {{kDatabaseFileId, locations.databasePath, databaseReceived},
                          {kInstallerFileId, locations.installerPath, installerReceived}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.filename().string());
        const Bytes previous{'S', 1, 2, 3};
        const int failures = testing::failEachWriteCall([&](const testing::FailingFileOutput& output) {
            writeBytes(c.target, previous);
            c.flag = false;
            settings.id = 0;
            env.fileOutput = &output;
            apply(concat({fileRecord(c.fileId, Bytes(5000, 'S')), groupRecord({{kInstallationIdTag, 42}})}));
            env.fileOutput = &FileOutput::system();
            EXPECT_EQ(c.flag, !output.met());
            EXPECT_EQ(applier.saveError(), output.met() ? kFileWriteFailed : kSuccess);
            // The records after the file are carried out all the same.
            EXPECT_EQ(settings.id, 42);
            if (output.met()) {
                EXPECT_EQ(readBytes(c.target), previous);
                EXPECT_EQ(testing::directoryNames(locations.dataDirectory),
                          std::vector<std::string>{c.target.filename().string()});
            }
        });
        EXPECT_GE(failures, 6);
        std::filesystem::remove(c.target);
    }
}

// Of several records of one file, the last that holds bytes tells whether it was saved; an installer that
// was written and then refused for its signature was saved.
TEST_F(ResponseApplierTest, SaveErrorIsThatOfTheLastRecordOfEachFile) {
    // A disk with room for small files only.
    struct SmallDisk : FileOutput {
        ssize_t write(int fd, const void* bytes, std::size_t size) const override {
            if (size > 100) {
                errno = ENOSPC;
                return -1;
            }
            return FileOutput::write(fd, bytes, size);
        }
    } smallDisk;
    env.fileOutput = &smallDisk;
    const Bytes large(5000, 'S');
    const Bytes small{'S', 1};
    struct Case {
        const char* name;
        Bytes body;
        ErrorCode saveError;
    };
    const Case cases[] = {
        {"database saved after one that was not",
         concat({fileRecord(kDatabaseFileId, large), fileRecord(kDatabaseFileId, small)}), kSuccess},
        {"database not saved after one that was",
         concat({fileRecord(kDatabaseFileId, small), fileRecord(kDatabaseFileId, large)}), kFileWriteFailed},
        {"empty database after one not saved",
         concat({fileRecord(kDatabaseFileId, large), fileRecord(kDatabaseFileId, {})}), kFileWriteFailed},
        {"installer not saved, database saved",
         concat({fileRecord(kInstallerFileId, large), fileRecord(kDatabaseFileId, small)}), kFileWriteFailed},
        {"database not saved, installer saved",
         concat({fileRecord(kDatabaseFileId, large), fileRecord(kInstallerFileId, small)}), kFileWriteFailed},
        {"installer refused", fileRecord(kInstallerFileId, {'X', 1}), kSuccess},
        {"only empty files", concat({fileRecord(kDatabaseFileId, {}), fileRecord(kInstallerFileId, {})}),
         kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apply(c.body);
        EXPECT_EQ(applier.saveError(), c.saveError);
        EXPECT_EQ(applier.databaseError(), kSuccess);
    }
}

TEST_F(ResponseApplierTest, SignedInstallerIsKeptAndFlagged) {
    apply(fileRecord(kInstallerFileId, {'S', 1, 2}));
    EXPECT_TRUE(installerReceived);
    EXPECT_EQ(readBytes(locations.installerPath), (Bytes{'S', 1, 2}));
    EXPECT_NE(
        std::filesystem::status(locations.installerPath).permissions() & std::filesystem::perms::owner_exec,
        std::filesystem::perms::none);
}

TEST_F(ResponseApplierTest, RefusedInstallerIsDeletedAndLeavesTheFlag) {
    apply(fileRecord(kInstallerFileId, {'X', 1, 2}));
    EXPECT_FALSE(installerReceived);
    EXPECT_FALSE(std::filesystem::exists(locations.installerPath));

    // The flag of an earlier response survives a refusal: a refused file neither sets nor clears
    // it.
    installerReceived = true;
    apply(fileRecord(kInstallerFileId, {'X'}));
    EXPECT_TRUE(installerReceived);
    EXPECT_FALSE(std::filesystem::exists(locations.installerPath));
}

TEST_F(ResponseApplierTest, InstallerSignedWithTheMakersKeyIsAcceptedAndAlteredOneRefused) {
    SigningPublicKey key{};
    ASSERT_EQ(generateSigningKey(root / "maker.key", key), kSuccess);
    writeBytes(root / "plain.exe", Bytes(5000, 0x4D));
    ASSERT_EQ(signInstaller(root / "maker.key", root / "plain.exe", root / "signed.exe"), kSuccess);
    Bytes signedInstaller = readBytes(root / "signed.exe");
    // Replaces the fixture's check by real signature verification. key is captured by reference
    // and has to outlive each apply below, which it does as a local of this test.
    env.acceptInstaller = [&key](const std::filesystem::path& file) {
        return verifyInstaller(file, key) == kSuccess;
    };

    apply(fileRecord(kInstallerFileId, signedInstaller));
    EXPECT_TRUE(installerReceived);
    EXPECT_EQ(readBytes(locations.installerPath), signedInstaller);

    // Reset by hand, as a refusal would leave the flag set by the first file.
    installerReceived = false;
    // One flipped bit has to be enough for the signature to fail.
    signedInstaller[100] ^= 1;
    apply(fileRecord(kInstallerFileId, signedInstaller));
    EXPECT_FALSE(installerReceived);
    EXPECT_FALSE(std::filesystem::exists(locations.installerPath));
}

}  // namespace
}  // namespace quorvel
