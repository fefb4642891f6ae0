/*
 * Plays a HID device from scripted queues, without any waiting. An open hands out a
 * ScriptedDevice, which forwards its transfers to the backend, so all handles share the same
 * queues, counters and record of writes. A completed write calls the responder, which may queue
 * the replies that later reads take. Unplugging raises a generation number, and handles opened
 * under an older one fail their transfers from then on.
 */
#include "programmer/scripted_backend.h"

#include <algorithm>

namespace quorvel {

class ScriptedBackend::ScriptedDevice : public HidDevice {
  public:
    // Keeps a copy of the device entry and the generation at opening. After an unplug the copy
    // still answers for attributes and lengths, while the old generation blocks transfers.
    ScriptedDevice(ScriptedBackend& backend, Device device)
        : backend_(backend), device_(std::move(device)), generation_(backend.generation_) {}

    std::optional<HidAttributes> attributes() override {
        if (!device_.attributesReadable) {
            return std::nullopt;
        }
        return HidAttributes{device_.vendorId, device_.productId};
    }

    std::optional<HidReportLengths> reportLengths() override {
        if (!device_.lengthsReadable) {
            return std::nullopt;
        }
        return device_.lengths;
    }

    HidTransfer write(std::span<const std::uint8_t> report, std::chrono::milliseconds) override {
        if (generation_ != backend_.generation_) {
            // The attempt is recorded although it fails, so a test can see it in written but not
            // in sentReports. No queued write outcome is used up.
            backend_.written_.push_back({{report.begin(), report.end()}, HidTransfer::notStarted});
            return HidTransfer::notStarted;
        }
        return backend_.write(report);
    }

    HidTransfer read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override {
        // Counted before the generation check, so a waiting read on an unplugged handle counts as
        // well.
        if (timeout.count() > 0) {
            ++backend_.readCount_;
        }
        if (generation_ != backend_.generation_) {
            return HidTransfer::notStarted;
        }
        return backend_.read(report, timeout);
    }

    void cancel() override { ++backend_.cancels_; }

  private:
    ScriptedBackend& backend_;
    Device device_;
    int generation_;
};

std::vector<std::uint8_t> ScriptedBackend::reply(std::uint8_t type,
                                                 std::initializer_list<std::uint8_t> bytes) {
    return reply(type, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

std::vector<std::uint8_t> ScriptedBackend::reply(std::uint8_t type, std::span<const std::uint8_t> bytes) {
    // Three bytes of header come first, and byte 0 stays 0: type 0x21 with bytes 5 and 6 gives 00
    // 21 02 05 06. The length has one byte, so at most 255 bytes fit.
    std::vector<std::uint8_t> report(3 + bytes.size());
    report[1] = type;
    report[2] = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), report.begin() + 3);
    return report;
}

void ScriptedBackend::unplug() {
    devices_.clear();
    ++generation_;
}

std::vector<std::vector<std::uint8_t>> ScriptedBackend::sentReports() const {
    std::vector<std::vector<std::uint8_t>> sent;
    for (const Written& entry : written_) {
        if (entry.outcome == HidTransfer::completed) {
            sent.push_back(entry.report);
        }
    }
    return sent;
}

std::vector<HidDeviceInfo> ScriptedBackend::enumerate() {
    ++enumerations_;
    std::vector<HidDeviceInfo> infos;
    for (const Device& device : devices_) {
        infos.push_back({device.path, device.vendorId, device.productId});
    }
    return infos;
}

std::unique_ptr<HidDevice> ScriptedBackend::open(const std::string& path) {
    // Counts attempts, including those that fail below.
    ++opens_;
    auto found =
        std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.path == path; });
    if (found == devices_.end() || found->opensAllowed == 0) {
        return nullptr;
    }
    // Only a positive allowance runs down: 2 permits two opens and then stays at 0, which refuses,
    // while -1 is never changed.
    if (found->opensAllowed > 0) {
        --found->opensAllowed;
    }
    return std::make_unique<ScriptedDevice>(*this, *found);
}

HidTransfer ScriptedBackend::write(std::span<const std::uint8_t> report) {
    HidTransfer outcome = writesTaken_ ? HidTransfer::completed : HidTransfer::timedOut;
    // A queued outcome takes precedence over writesTaken_, so a single write can complete while
    // the others time out.
    if (!writeOutcomes_.empty()) {
        outcome = writeOutcomes_.front();
        writeOutcomes_.pop_front();
    }
    written_.push_back({{report.begin(), report.end()}, outcome});
    if (outcome != HidTransfer::completed) {
        return outcome;
    }
    // Runs after the write is recorded and before a planned unplug, so the responder sees its own
    // report in written.
    if (responder_) {
        responder_(report, *this);
    }
    // Only completed writes get here. With 2 set, the second one unplugs yet still returns
    // completed; the count then rests at 0, which like -1 means no unplug is planned.
    if (unplugAfterWrites_ > 0 && --unplugAfterWrites_ == 0) {
        unplug();
    }
    return outcome;
}

HidTransfer ScriptedBackend::read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) {
    const auto deliver = [&](const std::vector<std::uint8_t>& bytes) {
        // Clears the whole buffer first, so a short reply leaves zeros behind it; a reply longer
        // than the buffer is cut off.
        std::fill(report.begin(), report.end(), 0);
        std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
        return HidTransfer::completed;
    };
    if (!waiting_.empty()) {
        const std::vector<std::uint8_t> next = std::move(waiting_.front());
        waiting_.pop_front();
        return deliver(next);
    }
    // A read with a time-out of 0 leaves the queued replies alone, as they count as not yet
    // arrived.
    if (timeout.count() <= 0 || reads_.empty()) {
        return HidTransfer::timedOut;
    }
    const Read next = std::move(reads_.front());
    reads_.pop_front();
    // A scripted failure leaves the caller's buffer untouched.
    return next.outcome == HidTransfer::completed ? deliver(next.report) : next.outcome;
}

}  // namespace quorvel
