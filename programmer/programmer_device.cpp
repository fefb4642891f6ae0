/*
 * Lays out report frames for version queries, G1 frames and G2 commands, sends them through a
 * HidPort and turns the replies into error codes. A frame is built in send_ behind three header
 * bytes, sent by exchangeFrame or writeFrame, and its reply is read back from receive_. Both
 * buffers are shared by all operations, so reply bytes must be taken before the next frame clears
 * them. G1 operations go through sendG1Frame, which also classifies the reply; G2 operations go
 * through sendG2Command, which reports the transfer and leaves the reply to its caller.
 */
#include "programmer/programmer_device.h"

#include <algorithm>

#include "build_settings.h"
#include "programmer/programmer_errors.h"

namespace quorvel {

namespace {

constexpr std::uint8_t kG1OpProbe = 0x05;
constexpr std::uint8_t kG1OpReadInfo = 0x51;
constexpr std::uint8_t kG1OpReadCodes = 0xAF;
constexpr std::uint8_t kG1OpPrepare = 0x32;
constexpr std::uint8_t kG1OpWrite16 = 0x88;
constexpr std::uint8_t kG1OpVerifyBlock = 0x4E;
constexpr std::uint8_t kG1OpEnd = 0xE4;
constexpr std::uint8_t kG1InfoTag = 0x57;
constexpr std::uint8_t kG1CodesTag = 0x78;
constexpr std::uint8_t kG1StatusTag = 0x2B;
constexpr std::uint8_t kG1RemoteStatusTag = 0x82;
constexpr std::uint8_t kG2Answer = 0xAA;
constexpr std::size_t kProbePatternSize = 12;
constexpr std::uint8_t kProbeSeedStep = 0x57;
constexpr std::uint8_t kPingStep = 0x1D;
// Forced into each new ping byte, which keeps it in 0xC0 to 0xFF and so distinct from kG2Answer.
constexpr std::uint8_t kPingBits = 0xC0;

constexpr std::int32_t kG2Extended = 9;
constexpr std::int32_t kG2WriteBlock = 1;
constexpr std::int32_t kG2VerifyRegion = 2;
constexpr std::int32_t kG2ExtraStart = 3;
constexpr std::int32_t kG2RegionCount = 4;
constexpr std::int32_t kG2RegionStarts = 5;
constexpr std::int32_t kG2Identity = 6;
constexpr std::int32_t kG2Select = 7;
constexpr std::int32_t kG2BlockSize = 8;
constexpr std::int32_t kG2EndLink = 10;
// Values above 255 go out as two frames: the prefix 9, then the low byte, so 0x901 is sent as 9
// and 1.
constexpr std::int32_t kG2ReadMemory = 0x901;
constexpr std::int32_t kG2FinishOld = 0x902;
constexpr std::int32_t kG2Status = 0x905;
constexpr std::int32_t kG2FinishNew = 0x907;
constexpr std::uint32_t kG2NewFinishVersion = 6;
constexpr std::uint8_t kG2MemoryReadSize = 14;
constexpr std::uint32_t kG2RemoteIdBase = 0x33440000;

// Status 0 maps to plain success rather than to the base; status 0x15 on kIrStatusBase gives
// 0x10115, which is kIrBlockDiffers.
ErrorCode statusCode(ErrorCode base, std::uint8_t status) {
    return status == 0 ? kSuccess : base + status;
}

std::uint16_t bigEndian16(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

// A region start as the remote reports it: a word address with the top bit as a flag.
std::uint32_t g2RegionAddress(std::uint8_t low, std::uint8_t high) {
    // Low 0x34 and high 0x92 give 0x9234, 0x1234 without the flag, and byte address 0x2468;
    // g2WireAddress turns that back into 0x9234.
    return static_cast<std::uint32_t>((low | high << 8) & 0x7FFF) * 2;
}

}  // namespace

// Arithmetic wraps at 8 bits, so passing one run's result as the next seed equals a single run
// over both. Bytes 0x01 and 0xFE from seed 0 give 0xFE + 0x01 = 0xFF.
std::uint8_t complementSum(std::span<const std::uint8_t> bytes, std::uint8_t seed) {
    std::uint8_t sum = seed;
    for (const std::uint8_t byte : bytes) {
        sum = static_cast<std::uint8_t>(sum + (0xFF - byte));
    }
    return sum;
}

// The backend must not be null, as it is dereferenced here. backend_ has to stay declared before
// port_, because members are initialised in declaration order.
ProgrammerDevice::ProgrammerDevice(std::unique_ptr<HidBackend> backend)
    : backend_(std::move(backend)), port_(*backend_) {}

void ProgrammerDevice::clearReceive() {
    receive_.fill(0);
}

// The three header bytes count too, so a full 20-byte report carries at most 17 reply bytes; a
// shorter input report lowers that limit.
bool ProgrammerDevice::replyFits() const {
    return std::size_t{3} + replyLength() <=
           std::min<std::size_t>(port_.inputReportLength(), receive_.size());
}

// The caller has already placed `length` payload bytes, at most 32. The rest of send_ is zeroed so
// that bytes of an earlier, longer frame do not go out again, and receive_ is cleared so that an
// old reply cannot pass for a new one.
ErrorCode ProgrammerDevice::exchangeFrame(std::uint8_t marker, std::uint8_t length) {
    send_[1] = marker;
    send_[2] = length;
    std::fill(send_.begin() + 3 + length, send_.end(), 0);
    clearReceive();
    lastTransfer_ = port_.exchange(send_, receive_);
    return lastTransfer_;
}

// For frames that get no reply of their own; the receive buffer is still cleared, so later checks
// cannot match an earlier reply.
ErrorCode ProgrammerDevice::writeFrame(std::uint8_t length) {
    send_[1] = kRemoteMarker;
    send_[2] = length;
    std::fill(send_.begin() + 3 + length, send_.end(), 0);
    clearReceive();
    lastTransfer_ = port_.writeReport(send_);
    return lastTransfer_;
}

ErrorCode ProgrammerDevice::queryVersion(std::uint16_t& versionHigh, std::uint16_t& versionLow,
                                         std::uint32_t& serial) {
    // Zeroed first, so the outputs read 0 after any failure.
    versionHigh = 0;
    versionLow = 0;
    serial = 0;
    // Judged by the reply alone: a programmer that does not answer leaves the cleared buffer, which
    // reads as an unexpected reply, as it does for the G1 frames.
    exchangeFrame(kVersionMarker, 0);
    // A version reply has a type the G1 classifier does not know, so kIrUnexpectedReply is the way
    // on to the parsing below. Status errors are returned as they are, while a status of 0 carries
    // no version and ends as an unexpected reply.
    const ErrorCode classification = classifyG1Reply();
    if (classification != kIrUnexpectedReply && classification != kSuccess) {
        return classification;
    }
    if (classification != kIrUnexpectedReply || receive_[1] != kTypeVersion || !replyIs(8)) {
        return kIrUnexpectedReply;
    }
    versionHigh = bigEndian16(replyByte(0), replyByte(1));
    versionLow = bigEndian16(replyByte(2), replyByte(3));
    // Sent high byte first: reply bytes 00 01 E2 40 give 0x0001E240, which is 123456.
    serial = static_cast<std::uint32_t>(bigEndian16(replyByte(4), replyByte(5))) << 16 |
             bigEndian16(replyByte(6), replyByte(7));
    return kSuccess;
}

// kIrUnexpectedReply does not always mean failure here: a well-formed data reply ends there as
// well, since only status replies are decoded. g1DataReply and g1Probe look further at the buffer
// in that case.
ErrorCode ProgrammerDevice::classifyG1Reply() const {
    const std::uint8_t type = receive_[1];
    if (type == kTypeStatus) {
        return statusCode(kIrStatusBase, replyByte(0));
    }
    if (type != kTypeG1Reply) {
        return kIrUnexpectedReply;
    }
    const std::uint8_t length = replyLength();
    // Must come before the checksum, because the XOR over no bytes is 0 and would pass.
    if (length == 0) {
        return kIrNoRemoteAnswer;
    }
    // A length byte that claims more than the report carries is a broken reply, never a reason to read on.
    if (!replyFits()) {
        return kIrUnexpectedReply;
    }
    // The last reply byte is the XOR of those before it, so the XOR over all of them is 0. Reply
    // 2B 15 3E passes and then yields status 0x15.
    std::uint8_t check = 0;
    for (std::size_t k = 0; k < length; ++k) {
        check ^= replyByte(k);
    }
    if (check != 0) {
        return kIrChecksum;
    }
    if (length != 3) {
        return kIrUnexpectedReply;
    }
    if (replyByte(0) == kG1StatusTag) {
        return statusCode(kIrStatusBase, replyByte(1));
    }
    if (replyByte(0) == kG1RemoteStatusTag) {
        return statusCode(kIrRemoteStatusBase, replyByte(1));
    }
    return kIrUnexpectedReply;
}

ErrorCode ProgrammerDevice::sendG1Frame(std::uint8_t opcode, std::span<const std::uint8_t> data) {
    // opcode, n, n-1 data bytes, checksum: the longest frame (g1Write16) still fits the send report.
    const std::size_t dataSize = std::min(data.size(), kSendReportSize - 3 - 3);
    // n counts the data bytes and the checksum but not the opcode or itself, so the payload is n +
    // 2 bytes long. The 18 data bytes of g1Write16 give n = 19 and a payload of 21.
    const auto n = static_cast<std::uint8_t>(dataSize + 1);
    std::span<std::uint8_t> frame = payload();
    frame[0] = opcode;
    frame[1] = n;
    std::copy_n(data.begin(), dataSize, frame.begin() + 2);
    std::uint8_t checksum = 0;
    // Covers opcode and n as well as the data, so the XOR over the finished frame is 0.
    for (std::size_t i = 0; i < dataSize + 2; ++i) {
        checksum ^= frame[i];
    }
    frame[dataSize + 2] = checksum;
    // A failed transfer leaves the cleared buffer, which classifies as an unexpected reply: while probing
    // that counts as no answer, so a programmer that goes away sends the run back to the connection.
    exchangeFrame(kRemoteMarker, static_cast<std::uint8_t>(n + 2));
    return classifyG1Reply();
}

ErrorCode ProgrammerDevice::g1Probe() {
    port_.setAttempts(3);
    std::array<std::uint8_t, kProbePatternSize> pattern{};
    // The seed runs on between calls, so successive probes carry different patterns. From seed 0
    // the pattern starts 00 A9 52 FB, and the next probe starts at 0xEC.
    for (std::uint8_t& byte : pattern) {
        byte = probeSeed_;
        probeSeed_ = static_cast<std::uint8_t>(probeSeed_ - kProbeSeedStep);
    }
    const ErrorCode result = sendG1Frame(kG1OpProbe, pattern);
    // Reached only when the reply type is neither the status nor the G1 type: a lone 0xAA in a G1
    // reply fails the XOR check and returns kIrChecksum.
    if (result == kIrUnexpectedReply && replyIs(1) && replyByte(0) == kG2Answer) {
        return kIrG2Answered;
    }
    return result;
}

ErrorCode ProgrammerDevice::g1DataReply(std::uint8_t opcode, std::span<const std::uint8_t> data,
                                        std::uint8_t length, std::uint8_t tag) {
    const ErrorCode classification = sendG1Frame(opcode, data);
    if (classification != kIrUnexpectedReply) {
        // A status reply, even status 0, carries no data.
        return classification == kSuccess ? kIrUnexpectedReply : classification;
    }
    // The expected length includes the tag in front and the checksum at the end.
    return replyIs(length) && replyByte(0) == tag ? kSuccess : kIrUnexpectedReply;
}

ErrorCode ProgrammerDevice::g1ReadInfo(std::uint16_t& id0, std::uint16_t& id1, std::uint32_t& id2,
                                       std::uint32_t& id3) {
    // The 14 bytes are the tag, two 16-bit and two 32-bit values, and the checksum. The outputs
    // stay untouched on failure.
    const ErrorCode result = g1DataReply(kG1OpReadInfo, {}, 14, kG1InfoTag);
    if (result != kSuccess) {
        return result;
    }
    // The 16-bit ids arrive high byte first but these values low byte first: 78 56 34 12 gives
    // 0x12345678. The casts come before the shifts so that the top byte is not shifted into the
    // sign of an int.
    auto littleEndian32 = [this](std::size_t k) {
        return static_cast<std::uint32_t>(replyByte(k)) | static_cast<std::uint32_t>(replyByte(k + 1)) << 8 |
               static_cast<std::uint32_t>(replyByte(k + 2)) << 16 |
               static_cast<std::uint32_t>(replyByte(k + 3)) << 24;
    };
    id0 = bigEndian16(replyByte(1), replyByte(2));
    id1 = bigEndian16(replyByte(3), replyByte(4));
    id2 = littleEndian32(5);
    id3 = littleEndian32(9);
    return kSuccess;
}

ErrorCode ProgrammerDevice::g1ReadCodes(std::uint8_t index, std::array<std::uint8_t, 8>& codes) {
    const std::array<std::uint8_t, 1> data{index};
    // Ten bytes: the tag, eight codes and the checksum. `codes` is written only once the reply has
    // been accepted.
    const ErrorCode result = g1DataReply(kG1OpReadCodes, data, 10, kG1CodesTag);
    if (result != kSuccess) {
        return result;
    }
    for (std::size_t k = 0; k < codes.size(); ++k) {
        codes[k] = replyByte(1 + k);
    }
    return kSuccess;
}

ErrorCode ProgrammerDevice::g1Prepare() {
    // The guard bytes come from the build settings; sendG1Frame would drop any beyond 29.
    return sendG1Frame(kG1OpPrepare, build::kG1WriteGuard);
}

// The address goes first, high byte first, followed by the 16 data bytes. Success needs a status
// reply of 0, not merely a completed transfer.
ErrorCode ProgrammerDevice::g1Write16(std::uint16_t address, std::span<const std::uint8_t, 16> data) {
    std::array<std::uint8_t, 18> frame{};
    frame[0] = static_cast<std::uint8_t>(address >> 8);
    frame[1] = static_cast<std::uint8_t>(address);
    std::copy(data.begin(), data.end(), frame.begin() + 2);
    return sendG1Frame(kG1OpWrite16, frame);
}

// The remote does the comparing and answers with a status; 0x15 comes back as kIrBlockDiffers.
ErrorCode ProgrammerDevice::g1VerifyBlock(std::uint16_t address, std::uint16_t length, std::uint16_t sum) {
    const std::array<std::uint8_t, 6> frame{
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
        static_cast<std::uint8_t>(length >> 8),  static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(sum >> 8),     static_cast<std::uint8_t>(sum)};
    return sendG1Frame(kG1OpVerifyBlock, frame);
}

ErrorCode ProgrammerDevice::g1End() {
    // Without data the frame is just opcode, n = 1 and checksum: E4 01 E5.
    return sendG1Frame(kG1OpEnd, {});
}

// The result covers the transfer of the last frame, not the content of its reply. The prefix frame
// overwrites the first payload byte and zeroes the rest, so a command above 255 cannot carry
// arguments placed beforehand; they need a frame of their own with command 0.
ErrorCode ProgrammerDevice::sendG2Command(std::int32_t command, std::uint8_t length, bool awaitReply) {
    if (command > 255) {
        payload()[0] = kG2Extended;
        // Only the echo counts: a failed transfer leaves the cleared buffer, which fails the check.
        exchangeFrame(kRemoteMarker, 1);
        if (!(replyIs(1) && replyByte(0) == kG2Extended)) {
            return kIrUnexpectedReply;
        }
    }
    if (command > 0) {
        payload()[0] = static_cast<std::uint8_t>(command);
    }
    // Keeps the zero fill in exchangeFrame and writeFrame from starting past the end of send_.
    length = std::min<std::uint8_t>(length, kSendReportSize - 3);
    return awaitReply ? exchangeFrame(kRemoteMarker, length) : writeFrame(length);
}

ErrorCode ProgrammerDevice::sendG2Byte(std::uint8_t byte) {
    // The byte is placed here and sent as command 0, so that a value of 0, such as an empty mask,
    // can be sent too.
    payload()[0] = byte;
    return sendG2Command(0, 1, true);
}

ErrorCode ProgrammerDevice::g2Ping() {
    port_.setAttempts(1);
    const std::uint8_t sent = pingByte_;
    const ErrorCode transfer = sendG2Byte(sent);
    // Advances even when the transfer failed, so a late echo of this ping does not match the next
    // one. The sequence runs C0, E3, C6, E9; the low six bits change on each step.
    pingByte_ = static_cast<std::uint8_t>(static_cast<std::uint8_t>(sent - kPingStep) | kPingBits);
    if (transfer != kSuccess) {
        return transfer;
    }
    return replyIs(1) && (replyByte(0) == kG2Answer || replyByte(0) == sent) ? kSuccess : kIrUnexpectedReply;
}

ErrorCode ProgrammerDevice::g2ReadIdentity(std::uint8_t& id0, std::uint8_t& id1, std::uint32_t& remoteId,
                                           std::array<std::uint32_t, kMaxRegions>* starts,
                                           std::uint32_t* blockSize, std::uint32_t* extraStart) {
    // Each step is a one-byte command whose reply echoes it; `length` is the reply length it must have.
    auto ask = [this](std::int32_t command, std::size_t length) {
        const ErrorCode transfer = sendG2Command(command, 1, true);
        if (transfer != kSuccess) {
            return transfer;
        }
        // The length is compared as size_t instead of through replyIs: a region count of 128 asks
        // for 257 bytes, which would wrap to 1 in a byte.
        return replyLength() == length && replyFits() && replyByte(0) == command ? kSuccess
                                                                                 : kIrUnexpectedReply;
    };
    ErrorCode result = ask(kG2Identity, 4);
    if (result != kSuccess) {
        return result;
    }
    // remoteId is put together from three replies: this byte fills bits 8 to 15, and the region
    // count and status bits are ORed into the low byte. With 0x10 here, count 3 and status high
    // byte 0x15, the result is 0x33441017. After a later failure the outputs hold only what was
    // read so far.
    remoteId = kG2RemoteIdBase + 256u * replyByte(1);
    id0 = replyByte(2);
    id1 = replyByte(3);

    if ((result = ask(kG2RegionCount, 2)) != kSuccess) {
        return result;
    }
    const std::uint8_t count = replyByte(1);
    remoteId |= count;

    std::uint16_t status = 0;
    if ((result = g2ReadStatus(status)) != kSuccess) {
        return result;
    }
    std::uint8_t high = static_cast<std::uint8_t>(status >> 8);
    // With bit 4 or 5 set, the two lowest bits are left out of the id: 0x15 becomes 0x14, while
    // 0x05 stays as it is.
    if ((high & 0x30) != 0) {
        high &= 0x3C;
    }
    remoteId |= high & 0x3Fu;

    if (starts != nullptr) {
        // The report holds at most eight starts; a larger count cannot pass the length check.
        if ((result = ask(kG2RegionStarts, 2 * std::size_t{count} + 1)) != kSuccess) {
            return result;
        }
        // Entries beyond the reported count keep the caller's values.
        for (std::size_t i = 0; i < count && i < starts->size(); ++i) {
            (*starts)[i] = g2RegionAddress(replyByte(1 + 2 * i), replyByte(2 + 2 * i));
        }
    }
    // The reply byte is doubled, so 0x40 means a block size of 128.
    if (blockSize != nullptr) {
        if ((result = ask(kG2BlockSize, 2)) != kSuccess) {
            return result;
        }
        *blockSize = replyByte(1) * 2u;
    }
    if (extraStart != nullptr) {
        if ((result = ask(kG2ExtraStart, 3)) != kSuccess) {
            return result;
        }
        *extraStart = g2RegionAddress(replyByte(1), replyByte(2));
    }
    return kSuccess;
}

ErrorCode ProgrammerDevice::g2ReadStatus(std::uint16_t& word) {
    const ErrorCode transfer = sendG2Command(kG2Status, 1, true);
    if (transfer != kSuccess) {
        return transfer;
    }
    if (!replyIs(3)) {
        return kIrUnexpectedReply;
    }
    // Low byte first, unlike the addresses sent to the remote: 34 12 gives 0x1234.
    word = static_cast<std::uint16_t>(replyByte(1) | replyByte(2) << 8);
    return kSuccess;
}

ErrorCode ProgrammerDevice::g2ReadMemory(std::uint32_t address, std::size_t count,
                                         std::span<std::uint8_t> out) {
    ErrorCode transfer = sendG2Command(kG2ReadMemory, 1, true);
    if (transfer != kSuccess) {
        return transfer;
    }
    // The address frame is built only after the command exchange, which uses the same send buffer.
    // Address 0x1000 goes out as 88 00 0E 00.
    const std::uint16_t wire = g2WireAddress(address);
    std::span<std::uint8_t> block = payload();
    block[0] = static_cast<std::uint8_t>(wire >> 8);
    block[1] = static_cast<std::uint8_t>(wire);
    block[2] = kG2MemoryReadSize;
    block[3] = 0;
    if ((transfer = sendG2Command(0, 4, true)) != kSuccess) {
        return transfer;
    }
    if (!replyIs(kG2MemoryReadSize)) {
        return kIrUnexpectedReply;
    }
    // The remote is asked for 14 bytes whatever `count` is, and a larger count still succeeds with
    // 14 at most, so longer reads need repeated calls with a rising address.
    const std::size_t copied = std::min({count, std::size_t{kG2MemoryReadSize}, out.size()});
    std::copy_n(receive_.begin() + 3, copied, out.begin());
    return kSuccess;
}

ErrorCode ProgrammerDevice::g2Select(std::uint8_t mask, bool noCheck) {
    const ErrorCode transfer = sendG2Byte(kG2Select);
    if (transfer != kSuccess) {
        return transfer;
    }
    if (!(replyIs(1) && replyByte(0) == kG2Select)) {
        return kIrUnexpectedReply;
    }
    // Judged by the reply alone, as for the prefix byte.
    sendG2Byte(mask);
    if (!replyIs(2)) {
        return kIrUnexpectedReply;
    }
    // Every requested bit must be set in the first reply byte: mask 0x05 accepts 0x07 and refuses
    // 0x04. noCheck skips this test but not the length check above.
    if (!noCheck && (replyByte(0) & mask) != mask) {
        return kIrUnexpectedReply;
    }
    return kSuccess;
}

ErrorCode ProgrammerDevice::g2WriteBlock(std::uint8_t slot, std::uint32_t address, std::uint8_t n,
                                         std::span<const std::uint8_t> data) {
    // n and the data are cut to the same size, so the count in the header matches the bytes that
    // follow.
    data = data.first(std::min<std::size_t>(n, data.size()));
    n = static_cast<std::uint8_t>(data.size());
    ErrorCode result = sendG2Byte(kG2WriteBlock);
    if (result != kSuccess) {
        return result;
    }
    if (!(replyIs(1) && replyByte(0) == kG2WriteBlock)) {
        return kIrUnexpectedReply;
    }

    const std::uint16_t wire = g2WireAddress(address);
    // The slot is sent as a single bit, so slot 3 becomes 0x08; a slot of 8 or more sends 0.
    const std::array<std::uint8_t, 4> header{static_cast<std::uint8_t>(wire >> 8),
                                             static_cast<std::uint8_t>(wire), n,
                                             static_cast<std::uint8_t>(slot < 8 ? 1u << slot : 0u)};
    std::copy(header.begin(), header.end(), payload().begin());
    if ((result = sendG2Command(0, 4, false)) != kSuccess) {
        return result;
    }
    // Chunks are written without waiting for a reply, as the header was; 70 bytes go out as 32, 32
    // and 6.
    for (std::size_t offset = 0; offset < data.size(); offset += kG2ChunkSize) {
        const std::span<const std::uint8_t> chunk =
            data.subspan(offset, std::min(kG2ChunkSize, data.size() - offset));
        std::copy(chunk.begin(), chunk.end(), payload().begin());
        if ((result = sendG2Command(0, static_cast<std::uint8_t>(chunk.size()), false)) != kSuccess) {
            return result;
        }
    }

    // The sum runs over the header first and then the data. Header 88 00 02 01 with data 10 20
    // gives 0x3F.
    const std::uint8_t expected = complementSum(data, complementSum(header));
    // Reads up to 65 reports, the skipped ones and one more; a failed read ends the wait at once.
    for (int skipped = 0; skipped <= kG2MaxSkippedReports; ++skipped) {
        if ((result = port_.readReport(receive_)) != kSuccess) {
            return result;
        }
        if (replyIs(1) && replyByte(0) == expected) {
            return kSuccess;
        }
    }
    return kIrUnexpectedReply;
}

ErrorCode ProgrammerDevice::g2VerifyRegion(std::uint32_t start, std::uint32_t length, std::uint8_t sum) {
    ErrorCode transfer = sendG2Byte(kG2VerifyRegion);
    if (transfer != kSuccess) {
        return transfer;
    }
    const std::uint16_t wire = g2WireAddress(start);
    // The remote takes the word count less one, so 0x200 bytes are sent as 0x00FF. The length must
    // be at least 2, as 0 would wrap to 0xFFFF.
    const auto words = static_cast<std::uint16_t>(length / 2 - 1);
    std::span<std::uint8_t> block = payload();
    block[0] = static_cast<std::uint8_t>(wire >> 8);
    block[1] = static_cast<std::uint8_t>(wire);
    block[2] = static_cast<std::uint8_t>(words >> 8);
    block[3] = static_cast<std::uint8_t>(words);
    if ((transfer = sendG2Command(0, 4, true)) != kSuccess) {
        return transfer;
    }
    // Here the remote returns its sum and the comparison is made on this side, unlike
    // g1VerifyBlock.
    return replyIs(1) && replyByte(0) == sum ? kSuccess : kIrUnexpectedReply;
}

ErrorCode ProgrammerDevice::g2Finish(std::uint32_t version) {
    if (version >= kG2NewFinishVersion) {
        return sendG2Command(kG2FinishNew, 1, true);
    }
    ErrorCode transfer = sendG2Command(kG2FinishOld, 1, true);
    if (transfer != kSuccess) {
        return transfer;
    }
    // Only a three-byte reply asks for the closing exchange below; after any other length the
    // finish is complete.
    if (replyLength() != 3) {
        return kSuccess;
    }
    if (!replyFits()) {
        return kIrUnexpectedReply;
    }
    // Counts the unbroken run of one bits from bit 0: 0x07 gives 3 and 0x05 gives 1. A run of six
    // or more counts as 0.
    std::uint8_t ones = 0;
    while (ones < 8 && (replyByte(1) >> ones & 1) != 0) {
        ++ones;
    }
    if (ones >= 6) {
        ones = 0;
    }
    // Joins the run length with bits 4 and 5 of the next reply byte: a run of 3 and 0x2A give
    // 0x23.
    const auto value = static_cast<std::uint8_t>(ones | (replyByte(2) & 0x30));
    if ((transfer = sendG2Byte(value)) != kSuccess) {
        return transfer;
    }
    // A one-byte reply must echo the value; replies of other lengths are accepted.
    return replyLength() == 1 && replyByte(0) != value ? kIrUnexpectedReply : kSuccess;
}

ErrorCode ProgrammerDevice::g2EndLink() {
    // Success means that the exchange completed; the reply content is not examined.
    return sendG2Command(kG2EndLink, 1, true);
}

}  // namespace quorvel
