// Outside bytes the simulator takes: profile files, saved remote state, and frames from a client (a G1 and a
// G2 remote must answer any sequence of frames without reading or writing outside their memory).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "simulator/remote_state_file.h"
#include "simulator/simulated_programmer.h"
#include "simulator/simulator_profile.h"

using namespace quorvel;

namespace {

// Splits the input into frames: a length byte, then up to 32 payload bytes.
void sendFrames(SimulatedProgrammer& programmer, std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = std::min<std::size_t>(bytes[at] % 33, bytes.size() - at - 1);
        std::uint8_t report[35] = {0, 0x21, static_cast<std::uint8_t>(length)};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1), length, report + 3);
        const auto reply = programmer.handle(report);
        if (reply[2] > 17)
            __builtin_trap();
        at += 1 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const char* name : {"g1", "g2-special"}) {
        SimulatorProfile profile;
        builtInProfile(name, profile);
        profile.faults.corruptRate = 0.1;
        SimulatedProgrammer programmer(profile.programmer, profile.faults, makeFactoryRemote(profile));
        sendFrames(programmer, bytes);
    }

    SimulatorProfile parsed;
    std::string detail;
    if (parseProfile(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", parsed, detail) ==
        0) {
        SimulatedProgrammer programmer(parsed.programmer, parsed.faults, makeFactoryRemote(parsed));
        sendFrames(programmer, bytes);
    }

    static const auto path = std::filesystem::temp_directory_path() / "quorvel-fuzz-simulator.state";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    SimulatorProfile profile;
    builtInProfile("g2", profile);
    auto remote = makeFactoryRemote(profile);
    bool found = false;
    RemoteStateFile(path).load(*remote, found);
    return 0;
}
