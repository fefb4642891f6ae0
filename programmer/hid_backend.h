#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// One present HID device as the platform lists it.
struct HidDeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Byte counts of the device's input and output reports, each including the report-id byte.
struct HidReportLengths {
    std::uint16_t input = 0;
    std::uint16_t output = 0;
};

// How one report transfer ended. A backend that knows at once that nothing will come (a simulator, a test
// script) returns timedOut without waiting, so callers never depend on real time passing.
enum class HidTransfer {
    completed,   // the report was taken, or a report arrived, within the time-out
    notStarted,  // the transfer could not be started (device gone, I/O error)
    timedOut,    // nothing happened within the time-out; the caller cancels the transfer
    waitFailed,  // waiting for the transfer's completion failed
};

// An open device handle; destroying it closes the handle.
class HidDevice {
  public:
    virtual ~HidDevice() = default;

    // The device's vendor and product id as read through this handle; none when they cannot be read.
    virtual std::optional<HidAttributes> attributes() = 0;

    // None when the device's report lengths cannot be determined.
    virtual std::optional<HidReportLengths> reportLengths() = 0;

    // Sends one output report; `report` holds exactly the output report length, byte 0 the report id.
    virtual HidTransfer write(std::span<const std::uint8_t> report, std::chrono::milliseconds timeout) = 0;

    // Receives one input report into `report` (exactly the input report length, byte 0 the report id).
    // Bytes the device did not deliver are 0. A report that was already waiting completes at once. With a
    // time-out of 0 only such a report is taken; nothing else arrives and nothing stays pending.
    virtual HidTransfer read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) = 0;

    // Abandons a transfer that timed out, so that the next one starts clean.
    virtual void cancel() = 0;
};

// The platform's HID layer: lists the present devices and opens them by path.
class HidBackend {
  public:
    virtual ~HidBackend() = default;

    // Every present HID device, in the platform's enumeration order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;

    // Opens `path` for reading and writing, shared with other openers; nullptr when that fails. The port
    // asks such a handle for the attributes and report lengths only.
    virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;

    // The handle for report transfers. A platform that must do more than open the path once (a writer of
    // its own, see openWithBoundedWrites) does it here, so that a handle for queries costs one open.
    virtual std::unique_ptr<HidDevice> openForTransfers(const std::string& path) { return open(path); }
};

}  // namespace quorvel
