#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "programmer/programmer_device.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_profile.h"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

inline SimulatorProfile profileNamed(const std::string& name) {
    SimulatorProfile profile;
    EXPECT_TRUE(builtInProfile(name, profile)) << name;
    return profile;
}

// The reply part of an input report: type, R and the R bytes.
inline Bytes replyPart(const SimulatedProgrammer::InputReport& report) {
    return Bytes(report.begin() + 1, report.begin() + 3 + std::min<std::size_t>(report[2], 17));
}

// A send report as the client builds it: id 0, marker 0x21, L and the payload, padded to 35 bytes.
inline Bytes remoteFrame(const Bytes& payload) {
    Bytes report{0x00, 0x21, static_cast<std::uint8_t>(payload.size())};
    report.insert(report.end(), payload.begin(), payload.end());
    report.resize(35, 0);
    return report;
}

inline Bytes g1Frame(std::uint8_t opcode, const Bytes& data) {
    Bytes payload{opcode, static_cast<std::uint8_t>(data.size() + 1)};
    payload.insert(payload.end(), data.begin(), data.end());
    std::uint8_t check = 0;
    for (std::uint8_t b : payload)
        check ^= b;
    payload.push_back(check);
    return payload;
}

// A ProgrammerDevice whose port is open on the simulator with the given profile.
class SimulatorTest : public ::testing::Test {
  protected:
    void start(const SimulatorProfile& profile) {
        auto backend = std::make_unique<SimulatorBackend>(profile);
        simulator = backend.get();
        device = std::make_unique<ProgrammerDevice>(std::move(backend));
        ASSERT_EQ(device->port().open(build::kProgrammerProductId, build::kProgrammerProductId), 0u);
    }
    void start(const std::string& name) { start(profileNamed(name)); }

    SimulatorBackend* simulator = nullptr;
    std::unique_ptr<ProgrammerDevice> device;
};

}  // namespace quorvel::testing
