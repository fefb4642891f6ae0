#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "simulator/seeded_random.h"
#include "simulator/simulated_remote.h"
#include "simulator/simulator_profile.h"

namespace quorvel {

// The USB programmer: answers its own version query and carries every other frame to the remote by
// infrared, returning what it heard. Each output report gets exactly one input report, so a caller that
// writes without reading (the G2 block chunks) finds one report per frame waiting: "nothing heard" for
// the frames the remote does not answer.
class SimulatedProgrammer {
  public:
    static constexpr std::size_t kInputReportLength = 20;
    static constexpr std::size_t kOutputReportLength = 35;
    static constexpr std::uint8_t kRemoteMarker = 0x21;
    static constexpr std::uint8_t kVersionMarker = 0x01;
    static constexpr std::uint8_t kTypeStatus = 'A';
    static constexpr std::uint8_t kTypeVersion = 'B';
    static constexpr std::uint8_t kTypeG1 = 'a';  // also "heard nothing", whatever the remote's family
    static constexpr std::uint8_t kTypeG2 = 'b';
    static constexpr std::uint8_t kStatusUnknownCommand = 0x01;

    using InputReport = std::array<std::uint8_t, kInputReportLength>;

    SimulatedProgrammer(const ProgrammerIdentity& identity, const SimulatorFaults& faults,
                        std::unique_ptr<SimulatedRemote> remote);

    // One output report (byte 0 the report id) to the input report the programmer sends back.
    InputReport handle(std::span<const std::uint8_t> report);
    // Whether the report handle() last returned comes only after the read waiting for it has given up.
    bool late() const { return late_; }

    // Remotes put in front one after another, each with its own link faults, instead of the one remote.
    void setSequence(std::vector<RemoteVisit> visits);

    // The remote in front, or the one last in front.
    SimulatedRemote& remote() { return *front_; }
    const SimulatedRemote& remote() const { return *front_; }
    std::uint64_t remoteFrames() const { return remoteFrames_; }

  private:
    InputReport versionReport() const;
    InputReport remoteFrame(std::span<const std::uint8_t> payload);
    bool remotePresent(std::uint64_t frame) const;
    // Puts the sequence's remote for `frame` in front, with its rates; false between remotes.
    bool turnInFront(std::uint64_t frame, double& dropRate, double& corruptRate);

    ProgrammerIdentity identity_;
    SimulatorFaults faults_;
    std::unique_ptr<SimulatedRemote> remote_;
    std::vector<RemoteVisit> visits_;
    SimulatedRemote* front_ = nullptr;
    SeededRandom random_;
    // Lateness is drawn from a sequence of its own, so that it never shifts the other faults.
    SeededRandom lateRandom_;
    std::uint64_t remoteFrames_ = 0;
    bool late_ = false;
};

}  // namespace quorvel
