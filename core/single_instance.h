#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The executable name the single-instance rule counts.
inline constexpr std::string_view kProgramExecutableName = "quorvel";

// The executable file names of the running processes, from <procRoot>/<pid>/exe (the link's file name)
// or, when that link cannot be read (another user's process), <procRoot>/<pid>/comm. None when the list
// itself cannot be taken.
std::optional<std::vector<std::string>> runningExecutableNames(
    const std::filesystem::path& procRoot = "/proc");

// How many of the names equal `executableName`, without regard to case.
std::size_t countInstances(const std::vector<std::string>& names,
                           std::string_view executableName = kProgramExecutableName);

// The single-instance rule: true when more than one process (this one included) runs the program. A
// process list that cannot be taken lets the program go on.
bool anotherInstanceRuns(const std::optional<std::vector<std::string>>& names,
                         std::string_view executableName = kProgramExecutableName);

}  // namespace quorvel
