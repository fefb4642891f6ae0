#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "programmer/hid_backend.h"

namespace quorvel {

// Gives a write time-out to a device whose writes block for as long as the platform likes (hidraw waits
// for the kernel's own USB time-out, seconds). Each write goes to a writer thread and is waited for at most
// the time-out; one that has not returned by then goes on in the thread, and until it returns every further
// write is refused at once. Its late result is dropped: the caller has already counted it as not taken.
// Attributes, lengths and reads go to another handle of the same device, so that no handle is used from
// two threads.
class BoundedWriteDevice : public HidDevice {
  public:
    BoundedWriteDevice(std::unique_ptr<HidDevice> reads, std::unique_ptr<HidDevice> writes);
    // Does not wait for a write that has not returned: the thread closes the write handle when it does.
    ~BoundedWriteDevice() override;
    BoundedWriteDevice(const BoundedWriteDevice&) = delete;
    BoundedWriteDevice& operator=(const BoundedWriteDevice&) = delete;

    std::optional<HidAttributes> attributes() override { return reads_->attributes(); }
    std::optional<HidReportLengths> reportLengths() override { return reads_->reportLengths(); }
    // timedOut when the write has not returned within `timeout`; notStarted while an earlier one has not.
    HidTransfer write(std::span<const std::uint8_t> report, std::chrono::milliseconds timeout) override;
    HidTransfer read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override {
        return reads_->read(report, timeout);
    }
    // A write cannot be called back; reads are cancelled on their own handle.
    void cancel() override { reads_->cancel(); }

  private:
    struct Writer;

    std::unique_ptr<HidDevice> reads_;
    std::shared_ptr<Writer> writer_;
    std::thread thread_;
};

// A transfer handle of `path` whose writes are bounded: two opens through `backend`, one for attributes,
// lengths and reads, one for the writer thread alone. nullptr when either open fails.
std::unique_ptr<HidDevice> openWithBoundedWrites(HidBackend& backend, const std::string& path);

}  // namespace quorvel
