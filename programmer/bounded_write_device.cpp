/*
 * Runs blocking device writes on a thread of their own so that the caller waits only for a limited
 * time. The caller stores a report and raises handedOver under the mutex; the thread sends it,
 * stores the outcome and sets finished to match. One report at most is in flight, which lets a
 * single report buffer and a single outcome serve both sides.
 */
#include "programmer/bounded_write_device.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quorvel {

// Shared by the device and its thread, so that a thread left with a stalled write still has it when the
// device is gone.
struct BoundedWriteDevice::Writer {
    std::mutex mutex;
    std::condition_variable work;      // for the thread: a report handed over, or the end
    std::condition_variable returned;  // for the caller: the write in flight returned
    std::unique_ptr<HidDevice> device;
    std::vector<std::uint8_t> report;
    std::chrono::milliseconds timeout{0};
    // A write is in flight while these differ.
    std::uint64_t handedOver = 0;
    std::uint64_t finished = 0;
    HidTransfer outcome = HidTransfer::completed;
    bool ending = false;

    bool inFlight() const { return handedOver != finished; }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            // The condition is tested before sleeping, so a report handed over before the thread
            // got here is not missed.
            work.wait(lock, [this] { return ending || inFlight(); });
            // A report in flight is still sent when the end has been asked for; the loop stops
            // only with nothing left to send.
            if (!inFlight()) {
                break;
            }
            const std::vector<std::uint8_t> sending = report;
            // Unlocked during the write, or the caller could neither time out nor be refused while
            // it blocks.
            lock.unlock();
            const HidTransfer result = device->write(sending, timeout);
            lock.lock();
            outcome = result;
            // handedOver cannot have moved meanwhile, because write() refuses new reports until
            // this line has run.
            finished = handedOver;
            returned.notify_all();
        }
        device.reset();
    }
};

BoundedWriteDevice::BoundedWriteDevice(std::unique_ptr<HidDevice> reads, std::unique_ptr<HidDevice> writes)
    : reads_(std::move(reads)), writer_(std::make_shared<Writer>()) {
    writer_->device = std::move(writes);
}

BoundedWriteDevice::~BoundedWriteDevice() {
    bool stalled = false;
    {
        const std::lock_guard lock(writer_->mutex);
        writer_->ending = true;
        // Read under the same lock that sets ending. If nothing is in flight the thread has only
        // to wake and finish, so joining it is short.
        stalled = writer_->inFlight();
    }
    writer_->work.notify_all();
    if (!thread_.joinable()) {
        return;
    }
    if (stalled) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

HidTransfer BoundedWriteDevice::write(std::span<const std::uint8_t> report,
                                      std::chrono::milliseconds timeout) {
    std::unique_lock lock(writer_->mutex);
    if (writer_->inFlight()) {
        return HidTransfer::notStarted;
    }
    if (!thread_.joinable()) {
        // The thread holds its own shared_ptr to the Writer and no pointer to this object, which
        // may be destroyed first.
        thread_ = std::thread([writer = writer_] { writer->run(); });
    }
    writer_->report.assign(report.begin(), report.end());
    writer_->timeout = timeout;
    ++writer_->handedOver;
    writer_->work.notify_one();
    // Waiting releases the mutex, which is what lets the thread pick up the report. The time-out
    // therefore also covers starting the thread on the first write.
    if (!writer_->returned.wait_for(lock, timeout, [this] { return !writer_->inFlight(); })) {
        return HidTransfer::timedOut;
    }
    return writer_->outcome;
}

std::unique_ptr<HidDevice> openWithBoundedWrites(HidBackend& backend, const std::string& path) {
    std::unique_ptr<HidDevice> reads = backend.open(path);
    if (!reads) {
        return nullptr;
    }
    std::unique_ptr<HidDevice> writes = backend.open(path);
    if (!writes) {
        return nullptr;
    }
    return std::make_unique<BoundedWriteDevice>(std::move(reads), std::move(writes));
}

}  // namespace quorvel
