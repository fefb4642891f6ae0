#pragma once

#include <filesystem>
#include <optional>

#include "core/installer_signature.h"
#include "core/settings.h"

namespace quorvel {

// What the process is given from outside: where the program lies, the per-user directories, the process
// list, the system proxy and the key that installers must be signed with. The desktop program takes them
// from the process; tests and tools put other directories and sources in their place.
struct AppEnvironment {
    std::filesystem::path programDirectory;
    std::filesystem::path userDataDirectory;
    std::filesystem::path settingsFile;
    std::filesystem::path procRoot = "/proc";
    SystemProxySource systemProxy;
    std::optional<SigningPublicKey> installerKey;

    // The running executable's directory, $XDG_DATA_HOME / $XDG_CONFIG_HOME (or their defaults under
    // $HOME), /proc, the http_proxy / HTTP_PROXY variables and the built-in installer key.
    static AppEnvironment fromProcess();
};

}  // namespace quorvel
