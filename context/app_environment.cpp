/*
 * Fills an AppEnvironment from the running process, passing one getenv lookup to the functions
 * that derive the paths and the proxy.
 */
#include "context/app_environment.h"

#include <cstdlib>

#include "core/file_locations.h"

namespace quorvel {

AppEnvironment AppEnvironment::fromProcess() {
    const auto environment = [](const char* name) -> const char* { return std::getenv(name); };
    AppEnvironment result;
    result.programDirectory = runningProgramDirectory();
    result.userDataDirectory = defaultUserDataDirectory(environment);
    result.settingsFile = SettingsStore::defaultPath(environment);
    // Runs when called, so the variables are read at that moment and not here.
    result.systemProxy = [environment] { return systemProxyFromEnvironment(environment); };
    result.installerKey = builtInPublicKey();
    return result;
}

}  // namespace quorvel
