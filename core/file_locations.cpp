/*
 * Decides where the program keeps its files and seeds a data directory that has no database.
 * computeFileLocations takes the program's and the user's directory as arguments, picks one and
 * derives the file paths from it. prepareDataDirectory then acts on that result, so it needs
 * locations that are already filled in. Filesystem errors arrive as error codes, not exceptions,
 * and end in an empty path, a fallback or an early return.
 */
#include "core/file_locations.h"

#include <unistd.h>

#include <system_error>

#include "build_settings.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Creating a file in a directory takes both write and search permission, hence the two flags. A
// missing path counts as not writable.
bool isWritableDirectory(const fs::path& directory) {
    std::error_code error;
    return fs::is_directory(directory, error) && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

fs::path programDataDirectory(const fs::path& programDirectory) {
    return programDirectory / kDataDirectoryName;
}

}  // namespace

fs::path runningProgramDirectory() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable.parent_path();
}

fs::path defaultUserDataDirectory(const std::function<const char*(const char*)>& environment) {
    fs::path base;
    if (const char* data = environment("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else if (const char* home = environment("HOME"); home && home[0] != '\0') {
        base = fs::path(home) / ".local" / "share";
    } else {
        base = fs::path(".local") / "share";
    }
    return base / "quorvel" / kDataDirectoryName;
}

FileLocations computeFileLocations(const fs::path& programDirectory, const fs::path& userDataDirectory) {
    FileLocations locations;
    locations.programDirectory = programDirectory;
    const fs::path besideProgram = programDataDirectory(programDirectory);
    locations.dataDirectory = isWritableDirectory(besideProgram) ? besideProgram : userDataDirectory;
    locations.databasePath = locations.dataDirectory / kDatabaseFileName;
    locations.logPath = locations.dataDirectory / kLogFileName;
    locations.installerPath = locations.dataDirectory / kInstallerFileName;
    return locations;
}

fs::path sharedDataDirectory(const fs::path& programDirectory) {
    // Folds any `..` in the text of the path without touching the disk, so the directory need not
    // exist.
    return (programDirectory / build::kSharedDataFromProgram).lexically_normal();
}

std::vector<fs::path> shippedDatabaseCandidates(const fs::path& programDirectory) {
    return {programDataDirectory(programDirectory) / kDatabaseFileName,
            sharedDataDirectory(programDirectory) / kDatabaseFileName};
}

void prepareDataDirectory(const FileLocations& locations) {
    std::error_code error;
    fs::create_directories(locations.dataDirectory, error);
    // Beside the program, the database path is itself the first shipped candidate, so there is
    // nothing to copy.
    if (error || locations.dataDirectory == programDataDirectory(locations.programDirectory))
        return;
    if (fs::exists(locations.databasePath, error))
        return;
    for (const fs::path& shipped : shippedDatabaseCandidates(locations.programDirectory)) {
        if (!fs::is_regular_file(shipped, error))
            continue;
        // Copied under another name first, so that a full disk never leaves a cut-off db.dat behind.
        fs::path partial = locations.databasePath;
        partial += ".partial";
        if (fs::copy_file(shipped, partial, fs::copy_options::overwrite_existing, error)) {
            fs::rename(partial, locations.databasePath, error);
        }
        if (error)
            fs::remove(partial, error);
        // The first shipped file found settles it: when its copy fails, the next candidate is not
        // tried.
        return;
    }
}

}  // namespace quorvel
