#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "build_settings.h"
#include "core/error_code.h"
#include "programmer/hid_backend.h"

namespace quorvel {

// The programmer's report link: finds the device, opens it, and moves fixed-length reports with short
// time-outs. Byte 0 of every report is the report id, always 0 here.
class HidPort {
  public:
    static constexpr std::chrono::milliseconds kWriteTimeout{100};
    static constexpr std::chrono::milliseconds kReadTimeout{200};
    static constexpr int kReconnectSearches = 5;
    static constexpr int kDefaultAttempts = 3;
    // The most input reports discarded before one write: as many as hidraw queues for one handle, so that a
    // device that keeps sending cannot hold the caller.
    static constexpr int kMaxDiscardedReports = 64;
    // What the protocol's buffers hold: a 20-byte receive report, a 35-byte longest send report; an input
    // report needs at least the report id, type, length and one reply byte.
    static constexpr std::uint16_t kMaxInputReportLength = 20;
    static constexpr std::uint16_t kMinInputReportLength = 4;
    static constexpr std::uint16_t kMinOutputReportLength = 35;

    explicit HidPort(HidBackend& backend, std::uint16_t vendorId = build::kProgrammerVendorId);
    HidPort(const HidPort&) = delete;
    HidPort& operator=(const HidPort&) = delete;

    // 0 at once when already open; otherwise searches for the first present device with the vendor id and
    // either product id.
    ErrorCode open(std::uint16_t productIdA, std::uint16_t productIdB);
    void close();
    // Closes, then searches up to kReconnectSearches times in a row.
    ErrorCode reconnect(std::uint16_t productIdA, std::uint16_t productIdB);

    bool isOpen() const { return queryDevice_ != nullptr; }
    void setAttempts(int attempts) { attempts_ = attempts; }
    int attempts() const { return attempts_; }
    std::uint16_t inputReportLength() const { return inputReportLength_; }
    std::uint16_t outputReportLength() const { return outputReportLength_; }

    // Sends `buffer` as one output report of outputReportLength bytes (byte 0 set to 0; bytes beyond the
    // buffer are sent as 0). Input reports already waiting are discarded first, so that what is read next
    // can only answer this report.
    ErrorCode writeReport(std::span<std::uint8_t> buffer);
    // Receives one input report; its inputReportLength bytes go to the front of `buffer`.
    ErrorCode readReport(std::span<std::uint8_t> buffer);
    // Up to attempts() tries of a write followed by a read; a failed read is retried by writing again.
    ErrorCode exchange(std::span<std::uint8_t> sendBuffer, std::span<std::uint8_t> receiveBuffer);

  private:
    ErrorCode openMatching(const HidDeviceInfo& info, std::unique_ptr<HidDevice> queryDevice);
    void discardWaitingReports();

    HidBackend& backend_;
    std::uint16_t vendorId_;
    std::unique_ptr<HidDevice> queryDevice_;
    std::unique_ptr<HidDevice> ioDevice_;
    std::uint16_t inputReportLength_ = 0;
    std::uint16_t outputReportLength_ = 0;
    int attempts_ = kDefaultAttempts;
    std::vector<std::uint8_t> outReport_;
    std::vector<std::uint8_t> inReport_;
};

}  // namespace quorvel
