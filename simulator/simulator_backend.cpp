/*
 * Serves one simulated programmer as a HID backend. Handles from open() pass their transfers,
 * together with the plug-in generation they were made in, to the backend's private write() and
 * read(). A write runs the programmer at once and queues its reply; a read takes the oldest queued
 * reply or reports a time-out. The queues, the plug state and the remote belong to the backend, so
 * a reply goes to whichever handle reads first.
 */
#include "simulator/simulator_backend.h"

#include <algorithm>

#include "build_settings.h"

namespace quorvel {

// Keeps a reference to the backend and so must not outlive it.
class SimulatorBackend::Device : public HidDevice {
  public:
    Device(SimulatorBackend& backend, std::uint32_t generation)
        : backend_(backend), generation_(generation) {}

    std::optional<HidAttributes> attributes() override {
        if (backend_.unplugged_ || generation_ != backend_.generation_)
            return std::nullopt;
        return HidAttributes{build::kProgrammerVendorId, build::kProgrammerProductId};
    }
    std::optional<HidReportLengths> reportLengths() override {
        return HidReportLengths{SimulatedProgrammer::kInputReportLength,
                                SimulatedProgrammer::kOutputReportLength};
    }
    HidTransfer write(std::span<const std::uint8_t> report, std::chrono::milliseconds) override {
        return backend_.write(report, generation_);
    }
    HidTransfer read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override {
        return backend_.read(report, timeout, generation_);
    }
    void cancel() override {}

  private:
    SimulatorBackend& backend_;
    std::uint32_t generation_;
};

SimulatorBackend::SimulatorBackend(const SimulatorProfile& profile)
    : profile_(profile), programmer_(profile.programmer, profile.faults, makeFactoryRemote(profile)) {
    if (!profile.sequence.empty())
        programmer_.setSequence(makeRemoteVisits(profile));
    // Whatever set-up did to the flag is dropped, so that only later changes lead to a save.
    remote().clearChanged();
}

ErrorCode SimulatorBackend::open(const SimulatorProfile& profile, const RemoteStateFile& stateFile,
                                 std::unique_ptr<SimulatorBackend>& backend) {
    auto created = std::make_unique<SimulatorBackend>(profile);
    bool found = false;
    // stateFile_ is set only after a good load. When the load fails, the destructor of `created`
    // may still call save(), which then finds no file to write to.
    if (const ErrorCode result = stateFile.load(created->remote(), found); result != kSuccess)
        return result;
    created->stateFile_ = stateFile;
    backend = std::move(created);
    return kSuccess;
}

SimulatorBackend::~SimulatorBackend() {
    if (remote().changed())
        save();
}

std::vector<HidDeviceInfo> SimulatorBackend::enumerate() {
    if (unplugged_)
        return {};
    return {{kDevicePath, build::kProgrammerVendorId, build::kProgrammerProductId}};
}

std::unique_ptr<HidDevice> SimulatorBackend::open(const std::string& path) {
    if (unplugged_ || path != kDevicePath)
        return nullptr;
    return std::make_unique<Device>(*this, generation_);
}

void SimulatorBackend::unplug() {
    unplugged_ = true;
    // plugIn() leaves the generation alone, so after a replug the caller has to open a new handle.
    ++generation_;
    pending_.clear();
    late_.clear();
}

HidTransfer SimulatorBackend::write(std::span<const std::uint8_t> report, std::uint32_t generation) {
    if (unplugged_ || generation != generation_)
        return HidTransfer::notStarted;
    const auto& faults = profile_.faults;
    // With unplugAfter = 2, two reports are taken and the third write pulls the plug.
    // reportsTaken_ is not reset, so without unplugFaultMet_ the first write after plugIn() would
    // pull it again.
    if (!unplugFaultMet_ && faults.unplugAfter >= 0 &&
        reportsTaken_ >= static_cast<std::uint64_t>(faults.unplugAfter)) {
        unplugFaultMet_ = true;
        unplug();
        return HidTransfer::notStarted;
    }
    ++reportsTaken_;
    const SimulatedProgrammer::InputReport reply = programmer_.handle(report);
    if (!faults.silent)
        (programmer_.late() ? late_ : pending_).push_back(reply);
    if (stateFile_ && remote().sessionsEnded() != savedSessions_ && remote().changed())
        save();
    return HidTransfer::completed;
}

HidTransfer SimulatorBackend::read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout,
                                   std::uint32_t generation) {
    if (unplugged_ || generation != generation_)
        return HidTransfer::notStarted;
    if (pending_.empty()) {
        // A read that waited and gave up: what was late arrives now, for whoever reads next.
        if (timeout.count() > 0) {
            pending_.insert(pending_.end(), late_.begin(), late_.end());
            late_.clear();
        }
        // The read that releases the late replies times out as well; the next one gets them.
        return HidTransfer::timedOut;
    }
    // A buffer longer than the reply ends in zeros; a shorter one gets the front of the reply and
    // the rest is dropped.
    std::fill(report.begin(), report.end(), std::uint8_t{0});
    const auto& next = pending_.front();
    std::copy_n(next.begin(), std::min(report.size(), next.size()), report.begin());
    pending_.pop_front();
    return HidTransfer::completed;
}

ErrorCode SimulatorBackend::save() {
    // Noted before the outcome is known, so a failed save is not repeated on every further write.
    // The changed flag stays set, and the next ended session or the destructor tries again.
    savedSessions_ = remote().sessionsEnded();
    if (!stateFile_)
        return kSuccess;
    lastSaveError_ = stateFile_->save(remote());
    if (lastSaveError_ == kSuccess)
        remote().clearChanged();
    return lastSaveError_;
}

}  // namespace quorvel
