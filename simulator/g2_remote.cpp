/*
 * Plays the remote's side of a G2 link: receive() takes one frame, answers it or stays silent, and
 * moves the state machine held in expect_. A command byte may leave the remote waiting for a
 * prefix byte, a mask or a four-byte block, which a later frame completes through extended(),
 * block() or writeData(). The select command both opens writing and updates emptyRegions_, where a
 * set bit means no code. codes() reports what memory and that mask then say.
 */
#include "simulator/g2_remote.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr std::uint32_t kWordCount = kRemoteMemorySize / 2;
constexpr std::uint16_t kWireMark = 0x8000;
constexpr std::size_t kLongestReply = 17;  // what fits a 20-byte input report behind id, type and length
constexpr std::uint32_t kSplitRemoteId = 0x33440124;
constexpr std::size_t kChunkSize = 32;

// Adds the complement of each byte to the seed modulo 256, so a sum can go on over several chunks.
// From seed 0 the bytes 0x01 and 0x02 give 0xFE + 0xFD = 0x1FB, kept as 0xFB.
std::uint8_t complementSumOf(std::span<const std::uint8_t> bytes, std::uint8_t seed) {
    for (std::uint8_t b : bytes)
        seed = static_cast<std::uint8_t>(seed + (0xFF - b));
    return seed;
}

// Addresses are sent low byte first, although wordIndex() takes them high byte first. Byte address
// 0x1000 is word 0x800, wire 0x8800, and goes out as 0x00, 0x88.
void appendWire(std::vector<std::uint8_t>& reply, std::uint32_t byteAddress) {
    const auto wire = static_cast<std::uint16_t>(byteAddress / 2 + kWireMark);
    reply.push_back(static_cast<std::uint8_t>(wire));
    reply.push_back(static_cast<std::uint8_t>(wire >> 8));
}

}  // namespace

std::uint32_t G2Remote::remoteId() const {
    return g2RemoteId(setup_.map.identityByte, setup_.map.regionStarts.size(), setup_.map.statusHigh);
}

RemoteReply G2Remote::receive(std::span<const std::uint8_t> payload) {
    if (payload.empty())
        return std::nullopt;
    if (expect_ == Expect::writeData) {
        // Data comes in chunks of 32 bytes and a last shorter one; anything else ends the block unwritten.
        const std::size_t chunk = std::min<std::size_t>(kChunkSize, writeLength_ - writeBuffer_.size());
        // A length of 70 is taken as 32, 32 and 6 bytes. A frame of another size is handled below
        // as if no write were pending.
        if (payload.size() == chunk)
            return writeData(payload);
        expect_ = Expect::command;
    }
    const bool single = payload.size() == 1;
    const bool blockExpected =
        expect_ == Expect::memoryBlock || expect_ == Expect::verifyBlock || expect_ == Expect::writeHeader;
    if (blockExpected && payload.size() == 4)
        return block(payload);
    // A byte with both top bits set is never a parameter: it is a ping, whatever was pending. A frame of
    // the wrong shape abandons the pending command, so a remote left half-way by an earlier run resyncs.
    if (!single || payload[0] >= kPingFloor || blockExpected)
        expect_ = Expect::command;
    if (!single)
        return std::vector<std::uint8_t>{kBeacon};

    const std::uint8_t byte = payload[0];
    switch (expect_) {
        case Expect::extended:
            // Reset first, because extended() may set the next expectation itself.
            expect_ = Expect::command;
            return extended(byte);
        case Expect::selectMask:
            expect_ = Expect::command;
            // With the open bit the mask replaces the old one and writes are unlocked: 0x7E leaves
            // 0x3E, region 0 in use. Without it the given bits are only cleared, so 0x02 turns
            // 0x3E into 0x3C, and writes are locked again.
            if ((byte & kSelectOpen) != 0) {
                emptyRegions_ = byte & kAllRegionsEmpty;
                selected_ = true;
            } else {
                emptyRegions_ = static_cast<std::uint8_t>(emptyRegions_ & ~(byte & kAllRegionsEmpty));
                selected_ = false;
            }
            // savedWord() hands out this mask, so the saved state changes even though no memory
            // byte was written.
            markChanged();
            return std::vector<std::uint8_t>{byte, emptyRegions_};
        case Expect::finishByte:
            expect_ = Expect::command;
            // A wrong byte comes back complemented, so the answer can never equal the byte sent.
            // The selection stays as it was.
            if (byte != handshake_)
                return std::vector<std::uint8_t>{static_cast<std::uint8_t>(byte ^ 0xFF)};
            ++finishes_;
            selected_ = false;
            endSession();
            return std::vector<std::uint8_t>{byte};
        default:
            return command(byte);
    }
}

RemoteReply G2Remote::command(std::uint8_t byte) {
    const auto& map = setup_.map;
    if (byte >= kPingFloor)
        return std::vector<std::uint8_t>{setup_.echoPing ? byte : kBeacon};
    switch (byte) {
        case kCmdWrite:
            if (!selected_)
                return std::vector<std::uint8_t>{kRefused};
            expect_ = Expect::writeHeader;
            return std::vector<std::uint8_t>{kCmdWrite};
        case kCmdVerify:
            expect_ = Expect::verifyBlock;
            return std::vector<std::uint8_t>{kCmdVerify};
        case kCmdExtraStart: {
            std::vector<std::uint8_t> reply{kCmdExtraStart};
            appendWire(reply, map.extraStart);
            return reply;
        }
        case kCmdRegionCount:
            return std::vector<std::uint8_t>{kCmdRegionCount,
                                             static_cast<std::uint8_t>(map.regionStarts.size())};
        case kCmdRegionStarts: {
            std::vector<std::uint8_t> reply{kCmdRegionStarts};
            for (std::uint32_t start : map.regionStarts)
                appendWire(reply, start);
            return reply;
        }
        case kCmdIdentity:
            return std::vector<std::uint8_t>{kCmdIdentity, map.identityByte, setup_.id0, setup_.id1};
        case kCmdSelect:
            expect_ = Expect::selectMask;
            return std::vector<std::uint8_t>{kCmdSelect};
        case kCmdBlockSize:
            return std::vector<std::uint8_t>{kCmdBlockSize, static_cast<std::uint8_t>(map.blockSize / 2)};
        case kCmdExtended:
            expect_ = Expect::extended;
            return std::vector<std::uint8_t>{kCmdExtended};
        case kCmdEndLink:
            selected_ = false;
            endSession();
            return std::vector<std::uint8_t>{kCmdEndLink};
        default:
            return std::nullopt;
    }
}

RemoteReply G2Remote::extended(std::uint8_t byte) {
    switch (byte) {
        case kExtReadMemory:
            expect_ = Expect::memoryBlock;
            return std::vector<std::uint8_t>{kExtReadMemory};
        case kExtFinishHandshake: {
            // The handshake byte the remote then expects: the used regions as a run of 1 bits (six or more
            // count as none) and the variant bits of the status word's high byte.
            const std::uint8_t used = usedRegionCount();
            // With three used regions and a high byte of 0x12 the reply carries 0x07 and 0x12, and
            // the byte expected next is 0x03 | 0x10 = 0x13. The result never reaches kPingFloor,
            // so it cannot be taken for a ping.
            handshake_ = static_cast<std::uint8_t>((used < 6 ? used : 0) | (setup_.map.statusHigh & 0x30));
            expect_ = Expect::finishByte;
            return std::vector<std::uint8_t>{kExtFinishHandshake, static_cast<std::uint8_t>((1u << used) - 1),
                                             setup_.map.statusHigh};
        }
        case kExtStatus: {
            const std::uint16_t word = statusWord();
            return std::vector<std::uint8_t>{kExtStatus, static_cast<std::uint8_t>(word),
                                             static_cast<std::uint8_t>(word >> 8)};
        }
        case kExtFinish:
            ++finishes_;
            selected_ = false;
            endSession();
            return std::vector<std::uint8_t>{kExtFinish};
        default:
            return std::nullopt;
    }
}

RemoteReply G2Remote::block(std::span<const std::uint8_t> payload) {
    // Kept aside and reset, so every early return leaves the remote ready for a command; only a
    // good write header sets another state.
    const Expect pending = expect_;
    expect_ = Expect::command;
    const auto word = wordIndex(payload[0], payload[1]);
    if (!word)
        return std::nullopt;
    switch (pending) {
        case Expect::memoryBlock: {
            // One byte is returned per word: word 0x10 with count 4 gives the bytes at 0x20, 0x22,
            // 0x24 and 0x26. A zero count gives an empty reply, not silence, and a read past the
            // end of memory is cut short.
            const std::uint32_t count = std::min<std::uint32_t>(payload[2], kLongestReply);
            std::vector<std::uint8_t> reply;
            for (std::uint32_t w = *word; w < *word + count && w < kWordCount; ++w)
                reply.push_back(memory_[2 * w]);
            return reply;
        }
        case Expect::verifyBlock: {
            // The count arrives high byte first and one less than meant, so 0x00, 0xFF covers 256
            // words.
            const std::uint32_t count = ((std::uint32_t{payload[2]} << 8) | payload[3]) + 1;
            if (*word + count > kWordCount)
                return std::nullopt;
            return std::vector<std::uint8_t>{wordSum(*word, count)};
        }
        case Expect::writeHeader: {
            const std::uint32_t n = payload[2];
            // Here n counts bytes and may be odd. The whole range is checked now because
            // writeData() copies without another check.
            if (n == 0 || 2 * *word + n > kRemoteMemorySize)
                return std::nullopt;
            writeByteAddress_ = 2 * *word;
            writeLength_ = n;
            // The sum covers the header too: 0x80, 0x10, 0x02, 0x00 starts it at 0x6A, and the
            // data 0x01, 0x02 bring it to 0x65, the reply after the last chunk.
            writeSum_ = complementSumOf(std::array{payload[3], payload[0], payload[1], payload[2]}, 0);
            writeBuffer_.clear();
            expect_ = Expect::writeData;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

RemoteReply G2Remote::writeData(std::span<const std::uint8_t> chunk) {
    const std::size_t take = std::min<std::size_t>(chunk.size(), writeLength_ - writeBuffer_.size());
    writeBuffer_.insert(writeBuffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
    writeSum_ = complementSumOf(chunk.first(take), writeSum_);
    // Memory stays untouched until the last byte is in, so an abandoned block leaves no partial
    // write.
    if (writeBuffer_.size() < writeLength_)
        return std::nullopt;
    std::copy(writeBuffer_.begin(), writeBuffer_.end(), memory_.begin() + writeByteAddress_);
    markChanged();
    expect_ = Expect::command;
    return std::vector<std::uint8_t>{writeSum_};
}

// The caller must keep the range inside memory, as block() does, since subspan() does not check
// it. Unlike a memory read, the sum takes in the high byte of each word too.
std::uint8_t G2Remote::wordSum(std::uint32_t word, std::uint32_t count) const {
    return complementSumOf(std::span(memory_).subspan(2 * word, 2 * count), 0);
}

// Counts only regions the map has: with four regions and a mask of 0x3C the result is 2.
std::uint8_t G2Remote::usedRegionCount() const {
    const std::size_t regions = std::min<std::size_t>(setup_.map.regionStarts.size(), 6);
    std::uint8_t used = 0;
    for (std::size_t r = 0; r < regions; ++r)
        if ((emptyRegions_ & (1u << r)) == 0)
            ++used;
    return used;
}

std::optional<std::uint32_t> G2Remote::wordIndex(std::uint8_t high, std::uint8_t low) const {
    const std::uint32_t wire = (std::uint32_t{high} << 8) | low;
    if ((wire & kWireMark) == 0)
        return std::nullopt;
    return wire & 0x7FFF;  // below kWordCount: the wire holds 15 bits
}

RemoteCodes G2Remote::codes() const {
    RemoteCodes result;
    result.fill(kNoCode);
    const auto& starts = setup_.map.regionStarts;
    for (std::size_t r = 0; r < std::min<std::size_t>(starts.size(), 6); ++r) {
        if ((emptyRegions_ & (1u << r)) != 0)
            continue;
        // The code lies in every second byte, lowest first, because memory reads return one byte
        // per word: start 0x100 uses 0x100, 0x102, 0x104 and 0x106.
        std::uint32_t code = 0;
        for (std::uint32_t j = 0; j < 4; ++j)
            code |= std::uint32_t{memory_[(starts[r] + 2 * j) & 0x7FFF]} << (8 * j);
        result[r] = code;
    }
    // Undoes the placement made by setFactoryContents(): the code of region 3 is reported as key
    // 1, and anything read from region 1 is dropped.
    if (remoteId() == kSplitRemoteId) {
        result[1] = result[3];
        result[3] = kNoCode;
    }
    return result;
}

void G2Remote::setFactoryContents(const RemoteCodes& codes) {
    memory_.fill(0xFF);
    // A bit is cleared only for a region that gets a code, which keeps the mask in step with
    // memory for codes().
    emptyRegions_ = kAllRegionsEmpty;
    const auto& starts = setup_.map.regionStarts;
    const bool split = remoteId() == kSplitRemoteId;
    for (std::size_t key = 0; key < codes.size(); ++key) {
        // The split remote keeps its second key in region 3, and has no key of its own there.
        const std::size_t region = split && key == 1 ? 3 : key;
        if (codes[key] == kNoCode || (split && key >= 2) || region >= std::min<std::size_t>(starts.size(), 6))
            continue;
        for (std::uint32_t j = 0; j < 4; ++j)
            memory_[(starts[region] + 2 * j) & 0x7FFF] = static_cast<std::uint8_t>(codes[key] >> (8 * j));
        emptyRegions_ = static_cast<std::uint8_t>(emptyRegions_ & ~(1u << region));
    }
    // A half-finished exchange or an open selection must not carry over to the new contents.
    expect_ = Expect::command;
    selected_ = false;
    markChanged();
}

}  // namespace quorvel
