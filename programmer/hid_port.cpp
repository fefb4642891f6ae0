/*
 * Finds the device by its ids, opens one handle for queries and one for transfers, and moves
 * reports through two buffers sized to the device's report lengths. open must succeed before any
 * transfer; without a transfer handle, writes and reads fail at once. exchange builds on
 * writeReport and readReport and repeats the pair until both succeed or the attempts run out.
 */
#include "programmer/hid_port.h"

#include <algorithm>

#include "programmer/programmer_errors.h"

namespace quorvel {

namespace {

bool matches(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t wantedVendor,
             std::uint16_t productIdA, std::uint16_t productIdB) {
    return vendorId == wantedVendor && (productId == productIdA || productId == productIdB);
}

// Both input limits are inclusive, so 4 and 20 pass. Output has no upper limit because writeReport
// fills whatever lies beyond the caller's buffer with zeros.
bool usable(const HidReportLengths& lengths) {
    return lengths.input >= HidPort::kMinInputReportLength &&
           lengths.input <= HidPort::kMaxInputReportLength &&
           lengths.output >= HidPort::kMinOutputReportLength;
}

}  // namespace

HidPort::HidPort(HidBackend& backend, std::uint16_t vendorId) : backend_(backend), vendorId_(vendorId) {}

ErrorCode HidPort::open(std::uint16_t productIdA, std::uint16_t productIdB) {
    if (isOpen()) {
        return kSuccess;
    }
    for (const HidDeviceInfo& info : backend_.enumerate()) {
        // The listing already names the ids, so other people's devices are never opened.
        if (!matches(info.vendorId, info.productId, vendorId_, productIdA, productIdB)) {
            continue;
        }
        std::unique_ptr<HidDevice> device = backend_.open(info.path);
        if (!device) {
            continue;
        }
        // The ids are asked for again through the handle, and a device that does not confirm its
        // listing is passed over while the search goes on.
        const std::optional<HidAttributes> attributes = device->attributes();
        if (!attributes ||
            !matches(attributes->vendorId, attributes->productId, vendorId_, productIdA, productIdB)) {
            continue;
        }
        // The first confirmed device decides the result: if it cannot be used, its error is
        // returned and later matches are not tried.
        return openMatching(info, std::move(device));
    }
    return kIrNoProgrammer;
}

ErrorCode HidPort::openMatching(const HidDeviceInfo& info, std::unique_ptr<HidDevice> queryDevice) {
    const std::optional<HidReportLengths> lengths = queryDevice->reportLengths();
    if (!lengths || !usable(*lengths)) {
        return kIrReportLengthsRefused;
    }
    std::unique_ptr<HidDevice> ioDevice = backend_.openForTransfers(info.path);
    if (!ioDevice) {
        return kIrOpenForTransfers;
    }
    // Members change only after both handles are open, so a failure above leaves the port closed
    // and open can be called again.
    inputReportLength_ = lengths->input;
    outputReportLength_ = lengths->output;
    outReport_.assign(outputReportLength_, 0);
    inReport_.assign(inputReportLength_, 0);
    ioDevice_ = std::move(ioDevice);
    queryDevice_ = std::move(queryDevice);
    return kSuccess;
}

// Lengths and buffers keep their old values; the next successful open replaces them.
void HidPort::close() {
    queryDevice_.reset();
    ioDevice_.reset();
}

ErrorCode HidPort::reconnect(std::uint16_t productIdA, std::uint16_t productIdB) {
    close();
    ErrorCode result = kIrNoProgrammer;
    // The searches follow each other without a pause, and if all fail the error of the last one is
    // returned.
    for (int search = 0; search < kReconnectSearches; ++search) {
        result = open(productIdA, productIdB);
        if (result == kSuccess) {
            break;
        }
    }
    return result;
}

ErrorCode HidPort::writeReport(std::span<std::uint8_t> buffer) {
    // Clears the id in the caller's own buffer, even when the port turns out to be closed.
    if (!buffer.empty()) {
        buffer[0] = 0;
    }
    if (!ioDevice_) {
        return kIrWriteFailed;
    }
    // Must come before the write: afterwards it could throw away the reply to this very report.
    discardWaitingReports();
    std::fill(outReport_.begin(), outReport_.end(), 0);
    // With an output length of 65, a 35-byte buffer fills the first 35 bytes and the other 30 stay
    // 0. A buffer longer than the report is cut.
    std::copy_n(buffer.begin(), std::min(buffer.size(), outReport_.size()), outReport_.begin());
    switch (ioDevice_->write(outReport_, kWriteTimeout)) {
        case HidTransfer::completed:
            return kSuccess;
        case HidTransfer::timedOut:
            ioDevice_->cancel();
            return kIrWriteFailed;
        case HidTransfer::waitFailed:
            return kIrWaitFailed;
        case HidTransfer::notStarted:
            break;
    }
    return kIrWriteFailed;
}

// The platform keeps input reports queued per handle: a reply that came after its read had given up would
// answer the next request, and every reply after it would be one behind.
void HidPort::discardWaitingReports() {
    for (int discarded = 0; discarded < kMaxDiscardedReports; ++discarded) {
        // Stops at the first read that brings nothing. The discarded bytes land in inReport_,
        // which readReport clears before its own read.
        if (ioDevice_->read(inReport_, std::chrono::milliseconds{0}) != HidTransfer::completed) {
            break;
        }
    }
}

ErrorCode HidPort::readReport(std::span<std::uint8_t> buffer) {
    if (!ioDevice_) {
        return kIrReadFailed;
    }
    std::fill(inReport_.begin(), inReport_.end(), 0);
    switch (ioDevice_->read(inReport_, kReadTimeout)) {
        case HidTransfer::completed:
            // The caller's buffer is written only on success, and one shorter than the report
            // receives just the front bytes.
            std::copy_n(inReport_.begin(), std::min(buffer.size(), inReport_.size()), buffer.begin());
            return kSuccess;
        case HidTransfer::timedOut:
            ioDevice_->cancel();
            return kIrReadFailed;
        case HidTransfer::waitFailed:
            return kIrWaitFailed;
        case HidTransfer::notStarted:
            break;
    }
    return kIrReadFailed;
}

// With attempts set to 0 or less nothing is sent and kIrNoAttempt is returned. With the defaults,
// three tries wait up to 3 * (100 + 200) = 900 ms in their time-outs.
ErrorCode HidPort::exchange(std::span<std::uint8_t> sendBuffer, std::span<std::uint8_t> receiveBuffer) {
    ErrorCode result = kIrNoAttempt;
    for (int attempt = 0; attempt < attempts_; ++attempt) {
        // A retry sends the request again, so the device may see it more than once. The write
        // first discards waiting reports, which removes a late reply to the previous try.
        result = writeReport(sendBuffer);
        if (result == kSuccess) {
            result = readReport(receiveBuffer);
        }
        if (result == kSuccess) {
            break;
        }
    }
    return result;
}

}  // namespace quorvel
