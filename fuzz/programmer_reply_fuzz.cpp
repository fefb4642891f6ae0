// Replies come from a device and an infrared link: whatever bytes arrive, every operation of the programmer
// protocol must stay inside its buffers, end, and answer with success or an Ir code.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "build_settings.h"
#include "core/error_code.h"
#include "programmer/programmer_device.h"
#include "programmer/scripted_backend.h"

namespace {

using namespace quorvel;

// Hands out the fuzz input as reply reports: per read one control byte (low bits 0: a time-out), then one
// input report's worth of bytes.
class ReplyFeed {
  public:
    ReplyFeed(std::span<const std::uint8_t> data, std::size_t reportLength)
        : data_(data), length_(reportLength) {}

    // Called once for each responder call. It moves data_ forward, so each answer starts where the
    // previous one stopped; once the input is used up it queues nothing at all.
    void answer(ScriptedBackend& backend) {
        if (data_.empty()) {
            return;
        }
        const std::uint8_t control = data_[0];
        data_ = data_.subspan(1);
        // Bits 4 and 5 choose one to four reports, and the low four bits apply to all of them:
        // 0x20 queues three time-outs and uses no further input, 0x21 queues three replies.
        for (int reports = (control >> 4 & 3) + 1; reports > 0; --reports) {
            if ((control & 0x0F) == 0) {
                backend.queueRead(HidTransfer::timedOut);
                continue;
            }
            // Near the end of the input a report can be shorter than the device's report length,
            // or empty, so short reads are exercised too.
            const std::span<const std::uint8_t> report = data_.first(std::min(length_, data_.size()));
            data_ = data_.subspan(report.size());
            backend.queueReply({report.begin(), report.end()});
        }
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t length_;
};

// Traps on any code that is neither success, nor in the Ir category, nor 0xFFFFFFFE, the one
// further value accepted here.
void check(ErrorCode code) {
    if (code != kSuccess && categoryOf(code) != kCategoryIr && code != 0xFFFFFFFE) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Gives report lengths from 4 to 20, so the replies vary in size between runs: a first byte of
    // 20 gives 4 + 3 = 7.
    const std::uint16_t inputLength = static_cast<std::uint16_t>(4 + data[0] % 17);
    const std::uint8_t blockSize = data[1];
    auto owned = std::make_unique<ScriptedBackend>();
    // The device takes ownership below. Moving the pointer leaves the backend where it is, and the
    // responder must be set before the device opens its port.
    ScriptedBackend& backend = *owned;
    backend.addDevice(
        {"/dev/hidraw0", build::kProgrammerVendorId, build::kProgrammerProductId, {inputLength, 35}});
    // The responder holds a share of the feed, so the feed and its position in the input live as
    // long as the responder does.
    auto feed = std::make_shared<ReplyFeed>(std::span(data + 2, size - 2), inputLength);
    backend.setResponder([feed](std::span<const std::uint8_t>, ScriptedBackend& b) { feed->answer(b); });

    ProgrammerDevice device(std::move(owned));
    check(device.port().open(build::kProgrammerProductId, build::kProgrammerProductId));

    std::uint16_t high = 0, low = 0, word = 0;
    std::uint32_t serial = 0, id2 = 0, id3 = 0, remoteId = 0, blockBytes = 0, extraStart = 0;
    std::uint16_t id0 = 0, id1 = 0;
    std::uint8_t g2Id0 = 0, g2Id1 = 0;
    std::array<std::uint8_t, 8> codes{};
    std::array<std::uint32_t, 8> starts{};
    std::array<std::uint8_t, 16> block16{};
    std::array<std::uint8_t, 255> image{};
    std::array<std::uint8_t, 14> memory{};

    // The second round runs on whatever state the first left in the device object and in these
    // variables, and passes other values for the code index, the select flag and the block number.
    for (int round = 0; round < 2; ++round) {
        check(device.queryVersion(high, low, serial));
        check(device.g1Probe());
        check(device.g1ReadInfo(id0, id1, id2, id3));
        check(device.g1ReadCodes(static_cast<std::uint8_t>(round), codes));
        check(device.g1Prepare());
        check(device.g1Write16(0x1230, block16));
        check(device.g1VerifyBlock(0x1200, 0x100, 0x2925));
        check(device.g1End());
        check(device.g2Ping());
        check(device.g2ReadIdentity(g2Id0, g2Id1, remoteId, &starts, &blockBytes, &extraStart));
        check(device.g2ReadIdentity(g2Id0, g2Id1, remoteId, nullptr, nullptr, nullptr));
        check(device.g2ReadStatus(word));
        // The address is the one the device itself reported in g2ReadIdentity, or 0 if none was
        // ever stored, so a hostile value flows on into the next request.
        check(device.g2ReadMemory(starts[0], 4, memory));
        check(device.g2Select(0x45, round == 0));
        // blockSize can be any byte value; image holds 255 bytes, the largest size it can ask for.
        check(device.g2WriteBlock(static_cast<std::uint8_t>(round), 0x2000, blockSize, image));
        check(device.g2VerifyRegion(0x2000, 0x1FF, 0x5A));
        check(device.g2Finish(3));
        check(device.g2Finish(6));
        check(device.g2EndLink());
    }
    // Whatever the replies claimed, a start address handed to the caller may not exceed 0xFFFE.
    // Entries that were never filled are still 0 and pass.
    for (std::uint32_t start : starts) {
        if (start > 0xFFFE) {
            __builtin_trap();
        }
    }
    return 0;
}
