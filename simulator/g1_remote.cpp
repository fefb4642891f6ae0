/*
 * Plays the remote's side of a command protocol over a simulated memory. A frame enters through
 * receive(), which checks its length and checksum, and command() then checks the opcode and data
 * length before acting on the memory and building a reply. Damaged frames get no reply, while
 * well-formed ones that cannot be carried out get a refusal with a reason. The prepared_ flag
 * links commands: a matching prepare sets it, writes outside the user image depend on it, and the
 * end command clears it.
 */
#include "simulator/g1_remote.h"

#include <algorithm>

namespace quorvel {

namespace {

std::uint8_t xorOf(std::span<const std::uint8_t> bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes)
        x ^= b;
    return x;
}

// Widened to 32 bits so that the range checks can add a length without wrapping: 0xFFFF + 16 stays
// 65551 and is refused.
std::uint32_t readBe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 8) | bytes[at + 1];
}

// Low byte first: 0x33440103 goes out as 03 01 44 33.
void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The data bytes each opcode takes (n - 1).
std::optional<std::size_t> dataLength(std::uint8_t opcode) {
    switch (opcode) {
        case G1Remote::kOpProbe:
            return 12;
        case G1Remote::kOpReadInfo:
            return 0;
        case G1Remote::kOpReadCodes:
            return 1;
        case G1Remote::kOpPrepare:
            return 4;
        // Two address bytes and the sixteen bytes to store.
        case G1Remote::kOpWrite16:
            return 18;
        // Address, length and expected sum, two bytes each.
        case G1Remote::kOpVerifyBlock:
            return 6;
        case G1Remote::kOpEnd:
            return 0;
        default:
            return std::nullopt;
    }
}

}  // namespace

RemoteReply G1Remote::receive(std::span<const std::uint8_t> payload) {
    if (payload.size() < 3)
        return std::nullopt;
    const std::uint8_t n = payload[1];
    // A frame is the opcode, n, n - 1 data bytes and a checksum, n + 2 bytes in all; a probe with
    // 12 data bytes has n = 13 and 15 bytes. With at least three bytes present, this equality also
    // rules out n = 0, so n - 1 below cannot wrap. The checksum makes the XOR over the whole frame
    // zero.
    if (payload.size() != std::size_t{n} + 2u || xorOf(payload) != 0)
        return std::nullopt;
    return command(payload[0], payload.subspan(2, n - 1u));
}

RemoteReply G1Remote::command(std::uint8_t opcode, std::span<const std::uint8_t> data) {
    const auto expected = dataLength(opcode);
    if (!expected)
        return status(kRefusalReply, kRefusedUnknown);
    // The handlers below index into data without looking at its size and rely on this check.
    if (data.size() != *expected)
        return status(kRefusalReply, kRefusedParameter);

    switch (opcode) {
        case kOpProbe:
            return status(kStatusReply, 0);
        case kOpReadInfo: {
            std::vector<std::uint8_t> reply{kInfoReply};
            // The two versions go out high byte first, unlike the ids after them.
            for (std::uint16_t word : {baseVersion(), commonVersion()}) {
                reply.push_back(static_cast<std::uint8_t>(word >> 8));
                reply.push_back(static_cast<std::uint8_t>(word));
            }
            appendLe32(reply, setup_.remoteId);
            appendLe32(reply, setup_.id3);
            return withChecksum(std::move(reply));
        }
        case kOpReadCodes: {
            const std::uint8_t index = data[0];
            if (index > 4)
                return status(kRefusalReply, kRefusedParameter);
            std::vector<std::uint8_t> reply{kCodesReply};
            // Each index returns two neighbouring fields. Key 1 is in field 1, so index 0 gives
            // field 0 and key 1, and index 1 gives keys 2 and 3.
            const std::uint32_t from =
                setup_.map.userStart + kG1CodeTableOffset + 2 * kG1CodeFieldSize * index;
            for (std::uint32_t a = from; a < from + 2 * kG1CodeFieldSize; ++a)
                reply.push_back(memory_[a & 0x7FFF]);
            return withChecksum(std::move(reply));
        }
        case kOpPrepare:
            // A wrong guard also withdraws a permission granted earlier.
            prepared_ = std::equal(data.begin(), data.end(), setup_.writeGuard.begin());
            return prepared_ ? status(kStatusReply, 0) : status(kRefusalReply, kRefusedGuard);
        case kOpWrite16: {
            const std::uint32_t address = readBe16(data, 0);
            if (address + 16 > kRemoteMemorySize)
                return status(kRefusalReply, kRefusedParameter);
            // The user image may be written without a prepare; everything else needs the guard
            // first.
            if (!prepared_ && !inUserImage(address))
                return status(kRefusalReply, kRefusedNotPrepared);
            std::copy(data.begin() + 2, data.end(), memory_.begin() + address);
            markChanged();
            return status(kStatusReply, 0);
        }
        case kOpVerifyBlock: {
            const std::uint32_t address = readBe16(data, 0);
            const std::uint32_t length = readBe16(data, 2);
            if (length == 0 || address + length > kRemoteMemorySize)
                return status(kRefusalReply, kRefusedParameter);
            // A differing block is an ordinary status with its own value, not a refusal, so the
            // sender can tell bad contents from a bad request.
            const bool same = blockSum(address, length) == readBe16(data, 4);
            return status(kStatusReply, same ? 0 : kStatusBlockDiffers);
        }
        case kOpEnd:
            // The next session has to send the guard again.
            prepared_ = false;
            endSession();
            return status(kStatusReply, 0);
        default:
            return status(kRefusalReply, kRefusedUnknown);
    }
}

bool G1Remote::inUserImage(std::uint32_t address) const {
    // Both ends belong to the image.
    return address >= setup_.map.userStart && address <= setup_.map.userLimit;
}

RemoteCodes G1Remote::codes() const {
    RemoteCodes result{};
    for (std::size_t key = 0; key < result.size(); ++key) {
        const std::uint32_t field = setup_.map.userStart + kG1CodeTableOffset + kG1CodeFieldSize * (key + 1);
        // The high word comes first, but each word is stored low byte first: model 10001 (0x2711)
        // lies in memory as 00 00 11 27.
        result[key] = (std::uint32_t{readWordLe(memory_, field)} << 16) | readWordLe(memory_, field + 2);
    }
    return result;
}

void G1Remote::setFactoryContents(std::uint16_t baseVersion, std::uint16_t commonVersion,
                                  const RemoteCodes& codes) {
    // Whatever is not set below reads as 0xFF bytes.
    memory_.fill(0xFF);
    const auto putWord = [this](std::uint32_t address, std::uint16_t word) {
        memory_[address & 0x7FFF] = static_cast<std::uint8_t>(word);
        memory_[(address + 1) & 0x7FFF] = static_cast<std::uint8_t>(word >> 8);
    };
    putWord(setup_.map.baseStart, baseVersion);
    putWord(setup_.map.commonStart, commonVersion);
    for (std::size_t key = 0; key < codes.size(); ++key) {
        // The same field layout as in codes(); the two must change together.
        const std::uint32_t field = setup_.map.userStart + kG1CodeTableOffset + kG1CodeFieldSize * (key + 1);
        putWord(field, static_cast<std::uint16_t>(codes[key] >> 16));
        putWord(field + 2, static_cast<std::uint16_t>(codes[key]));
    }
    prepared_ = false;
    markChanged();
}

std::uint16_t G1Remote::blockSum(std::uint32_t address, std::uint32_t length) const {
    std::uint16_t s = 0;
    for (std::uint32_t a = address; a < address + length; a += 2) {
        // Rotating left before each addition makes the order of words count: 1 then 2 gives 4, but
        // 2 then 1 gives 5. Carries beyond 16 bits are dropped.
        s = static_cast<std::uint16_t>((s << 1) | (s >> 15));
        s = static_cast<std::uint16_t>(s + readWordLe(memory_, a));
    }
    return s;
}

std::vector<std::uint8_t> G1Remote::status(std::uint8_t type, std::uint8_t value) const {
    return withChecksum({type, value});
}

std::vector<std::uint8_t> G1Remote::withChecksum(std::vector<std::uint8_t> bytes) const {
    // Appending the XOR of the bytes brings the whole reply to zero, the same rule receive()
    // applies to incoming frames.
    bytes.push_back(xorOf(bytes));
    return bytes;
}

}  // namespace quorvel
