#include "core/installer_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/core_errors.h"
#include "core/tests/temp_directory.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

class InstallerSignatureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(generateSigningKey(directory / "maker.key", makerKey), kSuccess);
        ASSERT_EQ(generateSigningKey(directory / "other.key", otherKey), kSuccess);
        writeFile(directory / "setup.exe", installer);
        ASSERT_EQ(signInstaller(directory / "maker.key", directory / "setup.exe", directory / "signed.exe"),
                  kSuccess);
        signedBytes = readFile(directory / "signed.exe");
    }

    ErrorCode verifyBytes(const std::string& bytes) {
        writeFile(directory / "candidate.exe", bytes);
        return verifyInstaller(directory / "candidate.exe", makerKey);
    }

    TempDirectory directory;
    SigningPublicKey makerKey{};
    SigningPublicKey otherKey{};
    std::string installer = std::string("MZ\x90\0installer body", 19) + std::string(100000, '\x5A');
    std::string signedBytes;
};

TEST_F(InstallerSignatureTest, SignedFileIsTheInstallerFollowedByTheTrailer) {
    ASSERT_EQ(signedBytes.size(), installer.size() + kInstallerTrailerSize);
    EXPECT_EQ(signedBytes.substr(0, installer.size()), installer);
    const std::string trailer = signedBytes.substr(installer.size());
    const std::uint64_t length = installer.size();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(trailer[64 + i]), static_cast<std::uint8_t>(length >> (8 * i)));
    }
    EXPECT_EQ(trailer.substr(72), "QVLSIGN1");
    EXPECT_EQ(verifyInstaller(directory / "signed.exe", makerKey), kSuccess);
}

TEST_F(InstallerSignatureTest, RefusesEveryDamagedOrForeignFile) {
    std::string altered = signedBytes;
    altered[10] ^= 0x01;
    std::string badSignature = signedBytes;
    badSignature[installer.size() + 5] ^= 0x80;
    std::string grown = installer + "x" + signedBytes.substr(installer.size());
    struct Case {
        const char* name;
        std::string bytes;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"unsigned", installer, kInstallerUnsigned},
        {"empty", "", kInstallerUnsigned},
        {"trailer cut off", signedBytes.substr(0, signedBytes.size() - 1), kInstallerUnsigned},
        {"installer cut off", signedBytes.substr(1), kInstallerLengthMismatch},
        {"bytes added", grown, kInstallerLengthMismatch},
        {"byte altered", altered, kInstallerBadSignature},
        {"signature altered", badSignature, kInstallerBadSignature},
        {"trailer alone", signedBytes.substr(installer.size()), kInstallerLengthMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyBytes(c.bytes), c.expected);
    }
    EXPECT_EQ(verifyInstaller(directory / "signed.exe", otherKey), kInstallerBadSignature);
    EXPECT_EQ(verifyInstaller(directory / "missing.exe", makerKey), kInstallerUnreadable);
    EXPECT_EQ(verifyInstaller(directory.path(), makerKey), kInstallerUnreadable);
    // The built-in key is not the one of this test.
    EXPECT_EQ(verifyInstaller(directory / "signed.exe"), kInstallerBadSignature);
}

TEST_F(InstallerSignatureTest, KeyFilesAreSecretAndNeverOverwritten) {
    struct stat status {};
    ASSERT_EQ(stat((directory / "maker.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string before = readFile(directory / "maker.key");
    EXPECT_EQ(before.size(), 65u);
    SigningPublicKey key{};
    EXPECT_EQ(generateSigningKey(directory / "maker.key", key), kKeyFileExists);
    EXPECT_EQ(readFile(directory / "maker.key"), before);
    EXPECT_EQ(generateSigningKey(directory / "no" / "such" / "dir.key", key), kFileWriteFailed);

    writeFile(directory / "bad.key", "0123");
    EXPECT_EQ(signInstaller(directory / "bad.key", directory / "setup.exe", directory / "x.exe"),
              kKeyMalformed);
    EXPECT_EQ(signInstaller(directory / "none.key", directory / "setup.exe", directory / "x.exe"),
              kFileReadFailed);
    EXPECT_EQ(signInstaller(directory / "maker.key", directory / "none.exe", directory / "x.exe"),
              kFileReadFailed);
    EXPECT_FALSE(fs::exists(directory / "x.exe"));
}

TEST(InstallerPublicKey, ParsesHexAndTheBuiltInKey) {
    const std::string hex(64, 'a');
    const auto key = parsePublicKey(hex);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ((*key)[0], 0xAA);
    EXPECT_EQ(publicKeyHex(*key), hex);
    EXPECT_FALSE(parsePublicKey(std::string(63, 'a')).has_value());
    EXPECT_FALSE(parsePublicKey(std::string(66, 'a')).has_value());
    EXPECT_FALSE(parsePublicKey(std::string(62, 'a') + "zz").has_value());
    EXPECT_TRUE(builtInPublicKey().has_value());
}

}  // namespace
}  // namespace quorvel
