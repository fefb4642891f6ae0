#include "simulator/backend_selection.h"

#include <cstdlib>

#include "programmer/backend_factory.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_errors.h"

namespace quorvel {

namespace {

// What the program is given when the simulator it asked for cannot be set up: no device at all.
class AbsentBackend : public HidBackend {
  public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
};

}  // namespace

BackendSelection selectProgrammerBackend(const std::function<const char*(const char*)>& environment) {
    BackendSelection selection;
    const char* name = environment(kSimulatorVariable);
    if (!name || !*name) {
        selection.backend = makeBackend();
        return selection;
    }
    SimulatorProfile profile;
    selection.error = loadProfile(name, profile, selection.detail);
    if (selection.error == kSuccess) {
        const auto directory = simulatorStateDirectory(environment);
        // The remotes of a sequence are new ones each time, as a batch on the bench is.
        if (directory.empty() || !profile.sequence.empty()) {
            selection.backend = std::make_unique<SimulatorBackend>(profile);
            return selection;
        }
        const RemoteStateFile stateFile(directory / (profile.name + ".state"));
        std::unique_ptr<SimulatorBackend> simulator;
        selection.error = SimulatorBackend::open(profile, stateFile, simulator);
        if (selection.error == kSuccess) {
            selection.backend = std::move(simulator);
            return selection;
        }
        selection.detail = "the saved remote " + stateFile.path().string() + " is damaged; \"qvl sim reset " +
                           profile.name + "\" starts it afresh";
    }
    selection.backend = std::make_unique<AbsentBackend>();
    return selection;
}

BackendSelection selectProgrammerBackend() {
    return selectProgrammerBackend([](const char* variable) { return std::getenv(variable); });
}

std::unique_ptr<HidBackend> makeProgrammerBackend() {
    return selectProgrammerBackend().backend;
}

}  // namespace quorvel
