#include "core/file_locations.h"

#include <gtest/gtest.h>

#include "core/tests/temp_directory.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

TEST(FileLocations, DataBesideTheProgramWhenThatDirectoryIsWritable) {
    TempDirectory directory;
    const fs::path program = directory / "bin";
    fs::create_directories(program / "Data");
    const FileLocations locations = computeFileLocations(program, directory / "user");
    EXPECT_EQ(locations.programDirectory, program);
    EXPECT_EQ(locations.dataDirectory, program / "Data");
    EXPECT_EQ(locations.databasePath, program / "Data" / "db.dat");
    EXPECT_EQ(locations.logPath, program / "Data" / "log.dat");
    EXPECT_EQ(locations.installerPath, program / "Data" / "setup.exe");
}

TEST(FileLocations, PerUserDataOtherwise) {
    TempDirectory directory;
    const fs::path program = directory / "bin";
    fs::create_directories(program);
    EXPECT_EQ(computeFileLocations(program, directory / "user").dataDirectory, directory / "user");
    writeFile(program / "Data", "a file, not a directory");
    const FileLocations locations = computeFileLocations(program, directory / "user");
    EXPECT_EQ(locations.dataDirectory, directory / "user");
    EXPECT_EQ(locations.logPath, directory / "user" / "log.dat");
}

TEST(FileLocations, PreparingSeedsThePerUserDirectoryOnce) {
    TempDirectory directory;
    const fs::path prefix = directory / "usr";
    writeFile(prefix / "share" / "quorvel" / "db.dat", "shipped");
    const FileLocations locations = computeFileLocations(prefix / "bin", directory / "home" / "Data");
    prepareDataDirectory(locations);
    EXPECT_EQ(readFile(locations.databasePath), "shipped");

    // A database the user already has (an update) is never replaced by the shipped one.
    writeFile(locations.databasePath, "updated");
    prepareDataDirectory(locations);
    EXPECT_EQ(readFile(locations.databasePath), "updated");
    EXPECT_EQ(std::distance(fs::directory_iterator(locations.dataDirectory), {}), 1);
}

TEST(FileLocations, PreparingCreatesAMissingDirectoryWithoutDatabase) {
    TempDirectory directory;
    const FileLocations locations = computeFileLocations(directory / "bin", directory / "a" / "b" / "Data");
    prepareDataDirectory(locations);
    EXPECT_TRUE(fs::is_directory(locations.dataDirectory));
    EXPECT_FALSE(fs::exists(locations.databasePath));
}

TEST(FileLocations, UserDataDirectoryFollowsTheEnvironment) {
    const auto with = [](const char* data, const char* home) {
        return defaultUserDataDirectory([&](const char* name) -> const char* {
            return std::string_view(name) == "XDG_DATA_HOME" ? data
                   : std::string_view(name) == "HOME"        ? home
                                                             : nullptr;
        });
    };
    EXPECT_EQ(with("/xdg", "/home/u"), fs::path("/xdg/quorvel/Data"));
    EXPECT_EQ(with(nullptr, "/home/u"), fs::path("/home/u/.local/share/quorvel/Data"));
    EXPECT_EQ(with("rel", "/home/u"), fs::path("/home/u/.local/share/quorvel/Data"));
}

}  // namespace
}  // namespace quorvel
