#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "programmer/hid_backend.h"

namespace quorvel {

// A HidBackend for tests: devices from a list, replies from a queue (or a responder that fills it from
// what was sent), and a record of every report written, so frames can be checked byte for byte.
// Nothing waits: an empty reply queue reads as a time-out at once. The queued replies are the ones still to
// come, for reads that wait; reports already waiting in the device (queueWaiting) are what a read with a
// time-out of 0 finds, and come first for any read.
class ScriptedBackend : public HidBackend {
  public:
    struct Device {
        std::string path;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        HidReportLengths lengths{20, 35};
        // How many more opens of this path succeed (-1 = any number); the attributes and lengths can be
        // made unreadable.
        int opensAllowed = -1;
        bool attributesReadable = true;
        bool lengthsReadable = true;
    };

    // One scripted outcome of a read: a report (byte 0 the report id), or a transfer that fails.
    struct Read {
        std::vector<std::uint8_t> report;
        HidTransfer outcome = HidTransfer::completed;
    };

    struct Written {
        std::vector<std::uint8_t> report;
        HidTransfer outcome = HidTransfer::completed;
    };

    // Called after every completed write with the report sent; it may queue replies.
    using Responder = std::function<void(std::span<const std::uint8_t> sent, ScriptedBackend& backend)>;

    // A receive report as the programmer sends it: report id 0, type, R, the reply bytes.
    static std::vector<std::uint8_t> reply(std::uint8_t type, std::initializer_list<std::uint8_t> bytes);
    static std::vector<std::uint8_t> reply(std::uint8_t type, std::span<const std::uint8_t> bytes);

    void addDevice(Device device) { devices_.push_back(std::move(device)); }
    // Takes every device away: the listing is empty and open handles fail every transfer.
    void unplug();
    // Unplugs after this many more completed writes.
    void unplugAfterWrites(int writes) { unplugAfterWrites_ = writes; }

    void queueReply(std::vector<std::uint8_t> report) {
        reads_.push_back({std::move(report), HidTransfer::completed});
    }
    void queueRead(HidTransfer outcome) { reads_.push_back({{}, outcome}); }
    // A report already in the device's input queue, as a reply that came after its read had given up.
    void queueWaiting(std::vector<std::uint8_t> report) { waiting_.push_back(std::move(report)); }
    void queueWrite(HidTransfer outcome) { writeOutcomes_.push_back(outcome); }
    // While false every write times out, as writes to a device that has stopped taking reports do.
    void setWritesTaken(bool taken) { writesTaken_ = taken; }
    void setResponder(Responder responder) { responder_ = std::move(responder); }
    void clearReplies() { reads_.clear(); }

    const std::vector<Written>& written() const { return written_; }
    // The reports whose writes completed.
    std::vector<std::vector<std::uint8_t>> sentReports() const;
    void clearWritten() { written_.clear(); }
    int enumerations() const { return enumerations_; }
    int opens() const { return opens_; }
    // Reads that waited (a time-out above 0).
    int reads() const { return readCount_; }
    std::size_t waitingReports() const { return waiting_.size(); }
    int cancels() const { return cancels_; }
    std::size_t pendingReplies() const { return reads_.size(); }

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;

  private:
    class ScriptedDevice;
    friend class ScriptedDevice;

    HidTransfer write(std::span<const std::uint8_t> report);
    HidTransfer read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout);

    std::vector<Device> devices_;
    std::deque<Read> reads_;
    std::deque<std::vector<std::uint8_t>> waiting_;
    std::deque<HidTransfer> writeOutcomes_;
    std::vector<Written> written_;
    Responder responder_;
    int unplugAfterWrites_ = -1;
    bool writesTaken_ = true;
    int generation_ = 0;
    int enumerations_ = 0;
    int opens_ = 0;
    int readCount_ = 0;
    int cancels_ = 0;
};

}  // namespace quorvel
