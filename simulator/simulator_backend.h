#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "core/error_code.h"
#include "programmer/hid_backend.h"
#include "simulator/g1_remote.h"
#include "simulator/g2_remote.h"
#include "simulator/remote_state_file.h"
#include "simulator/simulated_programmer.h"
#include "simulator/simulator_profile.h"

namespace quorvel {

// A HidBackend whose one device is the simulated programmer with the profile's remote in front of it.
// Nothing waits: a report that will not come reads as a time-out at once.
class SimulatorBackend : public HidBackend {
  public:
    static constexpr const char* kDevicePath = "simulator";

    // A remote with the profile's factory contents, kept only in memory.
    explicit SimulatorBackend(const SimulatorProfile& profile);
    // A remote kept in `stateFile`: loaded from it when it exists (a damaged file is an error, so that
    // nothing overwrites it unasked), saved whenever a session with the remote ends and when the backend
    // goes.
    static ErrorCode open(const SimulatorProfile& profile, const RemoteStateFile& stateFile,
                          std::unique_ptr<SimulatorBackend>& backend);
    ~SimulatorBackend() override;
    SimulatorBackend(const SimulatorBackend&) = delete;
    SimulatorBackend& operator=(const SimulatorBackend&) = delete;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;

    const SimulatorProfile& profile() const { return profile_; }
    SimulatedProgrammer& programmer() { return programmer_; }
    SimulatedRemote& remote() { return programmer_.remote(); }
    G1Remote* g1() { return dynamic_cast<G1Remote*>(&programmer_.remote()); }
    G2Remote* g2() { return dynamic_cast<G2Remote*>(&programmer_.remote()); }

    // Takes the programmer away (the listing is empty, open handles fail) or puts it back.
    void unplug();
    void plugIn() { unplugged_ = false; }
    bool unplugged() const { return unplugged_; }
    std::uint64_t reportsTaken() const { return reportsTaken_; }
    std::size_t pendingReports() const { return pending_.size(); }

    // Saves the remote now; the result of the last save, 0 before any.
    ErrorCode save();
    ErrorCode lastSaveError() const { return lastSaveError_; }

  private:
    class Device;

    HidTransfer write(std::span<const std::uint8_t> report, std::uint32_t generation);
    HidTransfer read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::uint32_t generation);

    SimulatorProfile profile_;
    SimulatedProgrammer programmer_;
    std::optional<RemoteStateFile> stateFile_;
    std::deque<SimulatedProgrammer::InputReport> pending_;
    // Replies on their way that come after the read waiting for them: they join pending_ when a read gives
    // up.
    std::deque<SimulatedProgrammer::InputReport> late_;
    std::uint64_t reportsTaken_ = 0;
    std::uint32_t generation_ = 0;  // handles of an earlier plug-in stay dead after an unplug
    std::uint32_t savedSessions_ = 0;
    bool unplugged_ = false;
    bool unplugFaultMet_ = false;  // the unplugAfter fault pulls the plug once; plugIn() brings it back
    ErrorCode lastSaveError_ = kSuccess;
};

}  // namespace quorvel
