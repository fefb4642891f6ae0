/*
 * Checks the HID port underneath the protocol: finding and opening a programmer, single reports in
 * both directions, and the exchange that retries a write and read pair. Opening queries a
 * candidate through one handle and then opens it again for transfers, so the tests limit and count
 * the opens of a scripted backend. Transfer outcomes are scripted one by one and must come back as
 * error codes while the port stays open. A report is written only after stale input has been
 * discarded, which keeps a late reply from answering the wrong request.
 */
#include "programmer/hid_port.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "programmer/bounded_write_device.h"
#include "programmer/programmer_errors.h"
#include "programmer/scripted_backend.h"
#include "programmer/tests/programmer_fixture.h"

namespace quorvel::testing {
namespace {

constexpr std::uint16_t kVendor = build::kProgrammerVendorId;
constexpr std::uint16_t kProduct = build::kProgrammerProductId;
// The XOR with a non-zero value makes this id differ from kProduct whatever the build settings
// say.
constexpr std::uint16_t kOtherProduct = static_cast<std::uint16_t>(kProduct ^ 0x0F0F);

class HidPortTest : public ::testing::Test {
  protected:
    // Passing the same id twice makes kProduct the single accepted product.
    ErrorCode open() { return port.open(kProduct, kProduct); }

    // Declared before the port so that it is constructed first and destroyed last; the port works
    // on this backend for its whole life.
    ScriptedBackend script;
    HidPort port{script};
};

TEST_F(HidPortTest, SearchTakesTheFirstMatchingDeviceAndSkipsOthers) {
    script.addDevice({"/dev/hidraw0", static_cast<std::uint16_t>(kVendor + 1), kProduct});  // other vendor
    script.addDevice({"/dev/hidraw1", kVendor, kOtherProduct});                             // other product
    // The last value is the number of opens the device permits, here none. The search has to go on
    // to the next candidate instead of reporting this one's failure.
    script.addDevice({"/dev/hidraw2", kVendor, kProduct, {20, 35}, 0});  // cannot be opened
    ScriptedBackend::Device unreadable{"/dev/hidraw3", kVendor, kProduct};
    unreadable.attributesReadable = false;
    script.addDevice(unreadable);
    script.addDevice({"/dev/hidraw4", kVendor, kProduct, {9, 64}});  // the first usable programmer
    // The search must stop before this device. Its report lengths are not 9 and 64, so the checks
    // below would notice if it had been chosen.
    script.addDevice({"/dev/hidraw5", kVendor, kProduct});           // a second programmer

    ASSERT_EQ(open(), 0u);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.inputReportLength(), 9);
    EXPECT_EQ(port.outputReportLength(), 64);
    // hidraw2 (refused), hidraw3 (query only), hidraw4 twice (query and I/O); other ids are never opened.
    EXPECT_EQ(script.opens(), 4);
}

TEST_F(HidPortTest, EitherProductIdIsAccepted) {
    script.addDevice({"/dev/hidraw0", kVendor, kOtherProduct});
    // The match comes from the second argument here, since the device does not have the first id.
    EXPECT_EQ(port.open(kProduct, kOtherProduct), 0u);
}

TEST_F(HidPortTest, OpenOnAnOpenPortDoesNotSearchAgain) {
    script.addDevice(programmerDevice());
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(script.enumerations(), 1);
    // An open port answers with success straight away, so the enumeration count stays at 1.
    EXPECT_EQ(open(), 0u);
    EXPECT_EQ(script.enumerations(), 1);
}

TEST_F(HidPortTest, NoProgrammerGives10001) {
    script.addDevice({"/dev/hidraw0", kVendor, kOtherProduct});
    EXPECT_EQ(open(), kIrNoProgrammer);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(HidPortTest, ReconnectAfterUnplugSearchesFiveTimes) {
    script.addDevice(programmerDevice());
    ASSERT_EQ(open(), 0u);
    script.unplug();
    // The first open has already enumerated once, so the count is compared as a difference.
    const int before = script.enumerations();
    // An unplugged device is searched for five times before the reconnect gives up, and the old
    // handle is not kept.
    EXPECT_EQ(port.reconnect(kProduct, kProduct), kIrNoProgrammer);
    EXPECT_EQ(script.enumerations() - before, 5);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(HidPortTest, ReconnectReopensAFreshDevice) {
    script.addDevice(programmerDevice());
    ASSERT_EQ(open(), 0u);
    const int before = script.enumerations();
    // Unlike open(), reconnect does not settle for a port that is already open: it enumerates
    // again, and one search is enough when the device is found.
    EXPECT_EQ(port.reconnect(kProduct, kProduct), 0u);
    EXPECT_EQ(script.enumerations() - before, 1);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(HidPortTest, SecondOpenForTransfersFailingGives10002AndKeepsNothingOpen) {
    // The single permitted open is used up by the query, so the following open for transfers
    // fails. This must not be reported as a missing programmer.
    script.addDevice({"/dev/hidraw0", kVendor, kProduct, {20, 35}, 1});
    EXPECT_EQ(open(), kIrOpenForTransfers);
    EXPECT_FALSE(port.isOpen());
}

// Handles made as the hidapi backend makes them: the transfer handle has a writer handle of its own.
class WriterThreadBackend : public ScriptedBackend {
  public:
    // Passes the backend itself on, so the handles opened for the pair are counted and limited by
    // the same script.
    std::unique_ptr<HidDevice> openForTransfers(const std::string& path) override {
        return openWithBoundedWrites(*this, path);
    }
};

TEST(HidPortOpens, OnlyTheTransferHandleHasAWriterOfItsOwn) {
    WriterThreadBackend script;
    script.addDevice({"/dev/hidraw0", kVendor, kProduct});
    HidPort port{script};
    ASSERT_EQ(port.open(kProduct, kProduct), 0u);
    EXPECT_EQ(script.opens(), 3);  // the query handle, the transfer handle and its writer
}

TEST(HidPortOpens, ADeviceThatOpensOnlyOnceGives10002) {
    // With one open the query succeeds and nothing is left for transfers. With two, one handle of
    // the transfer pair is still missing, and the half-built pair must not count as an open port.
    for (const int allowed : {1, 2}) {
        SCOPED_TRACE(allowed);
        WriterThreadBackend script;
        script.addDevice({"/dev/hidraw0", kVendor, kProduct, {20, 35}, allowed});
        HidPort port{script};
        EXPECT_EQ(port.open(kProduct, kProduct), kIrOpenForTransfers);
        EXPECT_FALSE(port.isOpen());
    }
}

TEST_F(HidPortTest, UnusableReportLengthsAreRefused) {
    struct Case {
        HidReportLengths lengths;
        bool lengthsReadable;
        ErrorCode expected;
    };
    // The smallest input report is id, type, length and one reply byte, 4 in all; the largest is
    // the 20-byte receive buffer. Output needs 3 + 32 = 35 bytes for a full data chunk and may be
    // longer.
    const Case cases[] = {
        {{20, 35}, true, 0},
        {{4, 35}, true, 0},
        {{20, 64}, true, 0},
        {{21, 35}, true, kIrReportLengthsRefused},  // longer than the receive buffer
        {{20, 34}, true, kIrReportLengthsRefused},  // too short for the longest frame
        {{3, 35}, true, kIrReportLengthsRefused},   // cannot carry a single reply byte
        {{20, 35}, false, kIrReportLengthsRefused},
    };
    for (const Case& c : cases) {
        // Each case gets its own backend and port, because open() on a port that is already open
        // would return 0 without looking at the new lengths.
        ScriptedBackend backend;
        ScriptedBackend::Device device = programmerDevice();
        device.lengths = c.lengths;
        device.lengthsReadable = c.lengthsReadable;
        backend.addDevice(device);
        HidPort port(backend);
        EXPECT_EQ(port.open(kProduct, kProduct), c.expected) << c.lengths.input << "/" << c.lengths.output;
        EXPECT_EQ(port.isOpen(), c.expected == 0);
    }
}

TEST_F(HidPortTest, WriteSendsExactlyTheOutputLengthWithReportIdZero) {
    script.addDevice({"/dev/hidraw0", kVendor, kProduct, {20, 40}});
    ASSERT_EQ(open(), 0u);
    // The buffer is 35 bytes but the device takes 40, so the port has to supply the remaining five
    // as zeros.
    std::array<std::uint8_t, 35> buffer{};
    buffer.fill(0x77);
    EXPECT_EQ(port.writeReport(buffer), 0u);
    // The report id is set to 0 in the caller's own buffer, overwriting the 0x77 that was there.
    EXPECT_EQ(buffer[0], 0);
    ASSERT_EQ(script.written().size(), 1u);
    Bytes expected(40, 0);
    std::fill(expected.begin() + 1, expected.begin() + 35, 0x77);
    EXPECT_EQ(script.written()[0].report, expected);
}

TEST_F(HidPortTest, TransferOutcomesMapToErrorCodes) {
    script.addDevice(programmerDevice());
    ASSERT_EQ(open(), 0u);
    struct Case {
        HidTransfer outcome;
        ErrorCode writeCode;
        ErrorCode readCode;
        int cancels;
    };
    // A time-out is the one outcome followed by a cancel, exactly one. A failed wait has a code of
    // its own, which is the same for both directions.
    const Case cases[] = {
        {HidTransfer::completed, 0, 0, 0},
        {HidTransfer::notStarted, kIrWriteFailed, kIrReadFailed, 0},
        {HidTransfer::timedOut, kIrWriteFailed, kIrReadFailed, 1},
        {HidTransfer::waitFailed, kIrWaitFailed, kIrWaitFailed, 0},
    };
    std::array<std::uint8_t, 35> send{};
    std::array<std::uint8_t, 20> receive{};
    for (const Case& c : cases) {
        int before = script.cancels();
        script.queueWrite(c.outcome);
        EXPECT_EQ(port.writeReport(send), c.writeCode);
        EXPECT_EQ(script.cancels() - before, c.cancels);

        before = script.cancels();
        // A completed read needs a report to deliver, so this row queues a reply instead of a bare
        // outcome.
        if (c.outcome == HidTransfer::completed) {
            script.queueReply(ScriptedBackend::reply('A', {0}));
        } else {
            script.queueRead(c.outcome);
        }
        EXPECT_EQ(port.readReport(receive), c.readCode);
        EXPECT_EQ(script.cancels() - before, c.cancels);
    }
    EXPECT_TRUE(port.isOpen());  // a failed transfer leaves the port open
}

TEST_F(HidPortTest, ReadDeliversTheReportAndAFailedReadLeavesTheBufferAlone) {
    script.addDevice({"/dev/hidraw0", kVendor, kProduct, {8, 35}});
    ASSERT_EQ(open(), 0u);
    std::array<std::uint8_t, 20> receive{};
    receive.fill(0xEE);
    // The report has 11 bytes and the input length is 8, so bytes 0 to 7 are delivered and the
    // last three are dropped.
    script.queueReply({0, 'a', 3, 1, 2, 3, 4, 5, 6, 7, 8});  // longer than the input report
    ASSERT_EQ(port.readReport(receive), 0u);
    const std::array<std::uint8_t, 20> expected{0,    'a',  3,    1,    2,    3,    4,    5,    0xEE, 0xEE,
                                                0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(receive, expected);
    // Nothing is queued now. The buffer still shows the previous report, so a caller has to go by
    // the returned code and not by the contents.
    EXPECT_EQ(port.readReport(receive), kIrReadFailed);
    EXPECT_EQ(receive, expected);
}

TEST_F(HidPortTest, ClosedPortFailsTransfers) {
    std::array<std::uint8_t, 35> send{};
    std::array<std::uint8_t, 20> receive{};
    // A port that was not opened gives the same codes as a failed transfer, so callers need no
    // separate check.
    EXPECT_EQ(port.writeReport(send), kIrWriteFailed);
    EXPECT_EQ(port.readReport(receive), kIrReadFailed);
    port.close();  // closing a closed port does nothing
    EXPECT_FALSE(port.isOpen());
}

// exchange: one write and one read per try, the same report each time.
class ExchangeTest : public HidPortTest {
  protected:
    void SetUp() override {
        script.addDevice(programmerDevice());
        ASSERT_EQ(open(), 0u);
        // Completes a frame with one payload byte: id 0, marker 0x21, length 1, then 0x42.
        send[3] = 0x42;
    }
    ErrorCode exchange() { return port.exchange(send, receive); }

    std::array<std::uint8_t, 35> send{0, 0x21, 1};
    std::array<std::uint8_t, 20> receive{};
};

TEST_F(ExchangeTest, OneAttemptUnansweredGivesOneWriteAndOneRead) {
    port.setAttempts(1);
    EXPECT_EQ(exchange(), kIrReadFailed);
    EXPECT_EQ(script.sentReports().size(), 1u);
    EXPECT_EQ(script.reads(), 1);
}

TEST_F(ExchangeTest, ThreeAttemptsSendTheSameReportThreeTimes) {
    // Three attempts are the default of a new port; the counts below depend on it.
    ASSERT_EQ(port.attempts(), 3);  // as created
    EXPECT_EQ(exchange(), kIrReadFailed);
    const auto sent = script.sentReports();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_EQ(framePart(sent[0]), (Bytes{0, 0x21, 1, 0x42}));
    EXPECT_EQ(script.reads(), 3);
}

// The first successful read ends the loop, so the two remaining attempts are not used.
TEST_F(ExchangeTest, AReplyAlreadyWaitingIsReturnedAtOnce) {
    script.queueReply(ScriptedBackend::reply('A', {0}));
    EXPECT_EQ(exchange(), 0u);
    EXPECT_EQ(script.sentReports().size(), 1u);
    EXPECT_EQ(receive[1], 'A');
}

// A reply that came after its read had given up waits in the device; it must not answer the next report.
TEST_F(ExchangeTest, ReportsWaitingBeforeTheWriteAreDiscarded) {
    // These two are in the device before the write, while queueReply supplies the answer to it.
    // Without discarding, the status 0x15 of an earlier frame would be taken as the result of this
    // one.
    script.queueWaiting(ScriptedBackend::reply('a', {0x2B, 0x15, 0x3E}));
    script.queueWaiting(ScriptedBackend::reply('a', {}));
    script.queueReply(ScriptedBackend::reply('A', {0}));
    EXPECT_EQ(exchange(), 0u);
    EXPECT_EQ(framePart(Bytes(receive.begin(), receive.end())), (Bytes{0, 'A', 1, 0}));
    EXPECT_EQ(script.waitingReports(), 0u);
    EXPECT_EQ(script.sentReports().size(), 1u);

    // A device that keeps sending does not hold the write back.
    for (int i = 0; i < HidPort::kMaxDiscardedReports + 5; ++i) {
        script.queueWaiting(ScriptedBackend::reply('a', {}));
    }
    EXPECT_EQ(port.writeReport(send), 0u);
    EXPECT_EQ(script.waitingReports(), 5u);
}

TEST_F(ExchangeTest, FailedWriteIsRetriedWithoutReadingAndTheLastErrorIsReturned) {
    script.queueWrite(HidTransfer::notStarted);
    script.queueWrite(HidTransfer::timedOut);
    script.queueWrite(HidTransfer::notStarted);
    EXPECT_EQ(exchange(), kIrWriteFailed);
    // A failed write uses up an attempt without a read, since no answer can be expected to a
    // report that was not sent.
    EXPECT_EQ(script.reads(), 0);

    // Write and read failures share the same three attempts: the first ends at the write, the
    // second at the read, and the third succeeds. That makes two reads.
    script.queueWrite(HidTransfer::notStarted);
    script.queueRead(HidTransfer::timedOut);
    script.queueReply(ScriptedBackend::reply('A', {0}));
    EXPECT_EQ(exchange(), 0u);  // write failed, then a read timed out, then the third try succeeded
    EXPECT_EQ(script.reads(), 2);
}

TEST_F(ExchangeTest, NoAttemptsMeansNoTry) {
    // Zero and negative counts have a code of their own, because no transfer took place whose
    // error could be returned.
    for (int attempts : {0, -1}) {
        port.setAttempts(attempts);
        EXPECT_EQ(exchange(), kIrNoAttempt);
    }
    EXPECT_TRUE(script.written().empty());
}

TEST_F(ExchangeTest, UnpluggedProgrammerFailsEveryTry) {
    script.unplug();
    EXPECT_EQ(exchange(), kIrWriteFailed);
    // written() also counts writes that failed, so it shows that all three attempts were made.
    EXPECT_EQ(script.written().size(), 3u);
}

}  // namespace
}  // namespace quorvel::testing
