#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "programmer/bounded_write_device.h"
#include "programmer/hid_port.h"
#include "programmer/programmer_errors.h"
#include "programmer/tests/programmer_fixture.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// What the test device saw and what it is let do, shared with the writer thread.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    std::vector<Bytes> entered;  // each write that began, in order
    int returned = 0;
    HidTransfer outcome = HidTransfer::completed;
    int closed = 0;  // devices on this gate destroyed

    void set(bool isOpen, HidTransfer writesGive = HidTransfer::completed) {
        const std::lock_guard lock(mutex);
        open = isOpen;
        outcome = writesGive;
        changed.notify_all();
    }
    template <class Predicate>
    void waitUntil(Predicate predicate) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return predicate(*this); });
    }
};

// A device whose writes wait at the gate, as hidraw's do for a device that stops taking reports.
class GatedDevice : public HidDevice {
  public:
    explicit GatedDevice(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~GatedDevice() override {
        const std::lock_guard lock(gate_->mutex);
        ++gate_->closed;
        gate_->changed.notify_all();
    }
    std::optional<HidAttributes> attributes() override {
        return HidAttributes{build::kProgrammerVendorId, build::kProgrammerProductId};
    }
    std::optional<HidReportLengths> reportLengths() override { return HidReportLengths{20, 35}; }
    HidTransfer write(std::span<const std::uint8_t> report, std::chrono::milliseconds) override {
        std::unique_lock lock(gate_->mutex);
        gate_->entered.emplace_back(report.begin(), report.end());
        gate_->changed.notify_all();
        gate_->changed.wait(lock, [this] { return gate_->open; });
        ++gate_->returned;
        gate_->changed.notify_all();
        return gate_->outcome;
    }
    HidTransfer read(std::span<std::uint8_t>, std::chrono::milliseconds) override {
        return HidTransfer::timedOut;
    }
    void cancel() override {}

  private:
    std::shared_ptr<Gate> gate_;
};

class BoundedWriteTest : public ::testing::Test {
  public:
    std::unique_ptr<BoundedWriteDevice> makeDevice() {
        return std::make_unique<BoundedWriteDevice>(std::make_unique<GatedDevice>(readSide),
                                                    std::make_unique<GatedDevice>(writeSide));
    }
    std::size_t entered() {
        const std::lock_guard lock(writeSide->mutex);
        return writeSide->entered.size();
    }

    std::shared_ptr<Gate> readSide = std::make_shared<Gate>();
    std::shared_ptr<Gate> writeSide = std::make_shared<Gate>();
    const Bytes first{0, 0x21, 1, 0xC0};
    const Bytes second{0, 0x21, 1, 0xE3};
};

TEST_F(BoundedWriteTest, AStalledWriteTimesOutAndRefusesFurtherWritesUntilItReturns) {
    const auto device = makeDevice();
    ASSERT_EQ(device->write(first, 1s), HidTransfer::completed);

    writeSide->set(false, HidTransfer::notStarted);  // what the stalled write will come back with
    EXPECT_EQ(device->write(first, 10ms), HidTransfer::timedOut);
    EXPECT_EQ(device->write(second, 10ms), HidTransfer::notStarted);
    EXPECT_EQ(entered(), 2u) << "the refused write never reached the device";

    writeSide->set(true);
    writeSide->waitUntil([](const Gate& g) { return g.returned == 2; });
    while (device->write(second, 1s) == HidTransfer::notStarted) {
        std::this_thread::yield();  // the thread has yet to take note of the return
    }
    EXPECT_EQ(entered(), 3u);
    EXPECT_EQ(writeSide->entered.back(), second);
}

TEST_F(BoundedWriteTest, DestroyingItDoesNotWaitForAStalledWrite) {
    auto device = makeDevice();
    writeSide->set(false);
    ASSERT_EQ(device->write(first, 10ms), HidTransfer::timedOut);

    auto destroyed = std::async(std::launch::async, [&] { device.reset(); });
    const bool returned = destroyed.wait_for(10s) == std::future_status::ready;
    if (!returned) {
        writeSide->set(true);  // let the test end
    }
    ASSERT_TRUE(returned) << "the destructor waited for the stalled write";
    EXPECT_EQ(readSide->closed, 1);
    EXPECT_EQ(writeSide->closed, 0) << "the write handle is still in use";

    writeSide->set(true);
    writeSide->waitUntil([](const Gate& g) { return g.closed == 1; });
}

// The port over a device that stops taking reports: the first try waits out the time-out, the others are
// refused at once, and the exchange gives the write's code.
TEST_F(BoundedWriteTest, AnExchangeWithAStalledWriteGives10007) {
    class Backend : public HidBackend {
      public:
        explicit Backend(BoundedWriteTest& test) : test_(test) {}
        std::vector<HidDeviceInfo> enumerate() override {
            return {{"gated", build::kProgrammerVendorId, build::kProgrammerProductId}};
        }
        std::unique_ptr<HidDevice> open(const std::string&) override { return test_.makeDevice(); }

      private:
        BoundedWriteTest& test_;
    } backend(*this);
    HidPort port(backend);
    ASSERT_EQ(port.open(build::kProgrammerProductId, build::kProgrammerProductId), 0u);
    writeSide->set(false);
    std::array<std::uint8_t, 35> send{0, 0x21, 1, 0xC0};
    std::array<std::uint8_t, 20> receive{};
    EXPECT_EQ(port.exchange(send, receive), kIrWriteFailed);
    EXPECT_EQ(entered(), 1u);
    port.close();
    writeSide->set(true);
    writeSide->waitUntil([](const Gate& g) { return g.closed == 2; });  // query and I/O handle
}

}  // namespace
}  // namespace quorvel::testing
