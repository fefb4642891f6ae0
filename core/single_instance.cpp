/*
 * Finds out whether the program already runs by listing process names under a proc directory and
 * counting those that match. Taking the list is separate from judging it, so the counting
 * functions work on any list of names. A failed listing travels as an empty optional and ends in
 * the answer "no other instance".
 */
#include "core/single_instance.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The parameter of the lambda is unsigned char because std::isdigit is undefined for negative
// values, which plain char can hold.
bool isProcessId(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool equalsWithoutCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<std::string> executableName(const fs::path& process) {
    std::error_code error;
    const fs::path target = fs::read_symlink(process / "exe", error);
    if (!error && !target.empty()) {
        std::string name = target.filename().string();
        // The link of a program whose file was replaced while it runs (an update) still names it.
        constexpr std::string_view kDeleted = " (deleted)";
        // Turns "quorvel (deleted)" back into "quorvel", so an instance started before the update
        // is still counted.
        if (name.ends_with(kDeleted))
            name.resize(name.size() - kDeleted.size());
        return name;
    }
    // Linux cuts this name to 15 characters, so a longer executable name would not match through
    // this fallback.
    std::ifstream comm(process / "comm");
    std::string name;
    if (comm && std::getline(comm, name))
        return name;
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> runningExecutableNames(const fs::path& procRoot) {
    std::error_code error;
    fs::directory_iterator entries(procRoot, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    // Processes come and go while the list is taken; one that vanished is simply not counted.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& process = entries->path();
        if (!isProcessId(process.filename().string()))
            continue;
        if (auto name = executableName(process))
            names.push_back(std::move(*name));
    }
    // A listing that broke off is discarded whole, since a count from part of the processes could
    // be too low.
    if (error)
        return std::nullopt;
    return names;
}

std::size_t countInstances(const std::vector<std::string>& names, std::string_view executableName) {
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        return equalsWithoutCase(name, executableName);
    }));
}

bool anotherInstanceRuns(const std::optional<std::vector<std::string>>& names,
                         std::string_view executableName) {
    return names && countInstances(*names, executableName) > 1;
}

}  // namespace quorvel
