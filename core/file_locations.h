#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace quorvel {

// Where the program finds its files, computed once at start-up.
struct FileLocations {
    std::filesystem::path programDirectory;
    std::filesystem::path dataDirectory;
    std::filesystem::path databasePath;   // DataDirectory/db.dat
    std::filesystem::path logPath;        // DataDirectory/log.dat
    std::filesystem::path installerPath;  // DataDirectory/setup.exe
};

inline constexpr const char* kDataDirectoryName = "Data";
inline constexpr const char* kDatabaseFileName = "db.dat";
inline constexpr const char* kLogFileName = "log.dat";
inline constexpr const char* kInstallerFileName = "setup.exe";

// The directory that holds the running executable (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path runningProgramDirectory();

// $XDG_DATA_HOME/quorvel/Data, with ~/.local/share when XDG_DATA_HOME is unset or not absolute.
// `environment` returns the value of a variable or nullptr.
std::filesystem::path defaultUserDataDirectory(const std::function<const char*(const char*)>& environment);

// DataDirectory is "Data" beside the program when that directory exists and is writable (a portable copy,
// a build tree); otherwise the per-user data directory, since an installed program's directory is usually
// read-only.
FileLocations computeFileLocations(const std::filesystem::path& programDirectory,
                                   const std::filesystem::path& userDataDirectory);

// The shared files of an installation (the shipped database): <prefix>/share/quorvel for a program in
// <prefix>/bin, as the install step lays them out.
std::filesystem::path sharedDataDirectory(const std::filesystem::path& programDirectory);

// Where a shipped "db.dat" may stand, in the order they are tried: Data beside the program, then the
// shared data of an installation.
std::vector<std::filesystem::path> shippedDatabaseCandidates(const std::filesystem::path& programDirectory);

// Creates DataDirectory when missing and, when it is not the one beside the program and holds no
// "db.dat" yet, seeds it with the shipped database (copied whole or not at all). Failures are ignored:
// the later file operations report their own errors.
void prepareDataDirectory(const FileLocations& locations);

}  // namespace quorvel
