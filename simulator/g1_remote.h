#pragma once

#include <array>
#include <cstdint>

#include "simulator/simulated_remote.h"

namespace quorvel {

// The identity a G1 remote reports besides its block versions, and where its program keeps things.
struct G1RemoteSetup {
    std::uint32_t remoteId = 0;
    std::uint32_t id3 = 0;
    G1MemoryMap map;
    std::array<std::uint8_t, 4> writeGuard{};
};

// A G1 remote: frames of opcode, n, n - 1 data bytes and an XOR checksum; replies with an XOR checksum.
// Frames that do not parse (wrong length, bad checksum) are not answered, as infrared noise is not.
// The user image takes writes at any time; the rest of memory (the remote's own program, the base and
// common blocks) only after a prepare with the write guard, until the next end.
class G1Remote : public SimulatedRemote {
  public:
    static constexpr std::uint8_t kOpProbe = 0x05;
    static constexpr std::uint8_t kOpReadInfo = 0x51;
    static constexpr std::uint8_t kOpReadCodes = 0xAF;
    static constexpr std::uint8_t kOpPrepare = 0x32;
    static constexpr std::uint8_t kOpWrite16 = 0x88;
    static constexpr std::uint8_t kOpVerifyBlock = 0x4E;
    static constexpr std::uint8_t kOpEnd = 0xE4;

    static constexpr std::uint8_t kStatusReply = 0x2B;   // '+', the status of a command
    static constexpr std::uint8_t kRefusalReply = 0x82;  // a command the remote refuses
    static constexpr std::uint8_t kInfoReply = 0x57;
    static constexpr std::uint8_t kCodesReply = 0x78;

    static constexpr std::uint8_t kStatusBlockDiffers = 0x15;
    // Refusal statuses.
    static constexpr std::uint8_t kRefusedGuard = 0x01;        // prepare without the write guard
    static constexpr std::uint8_t kRefusedNotPrepared = 0x02;  // a block write before a good prepare
    static constexpr std::uint8_t kRefusedParameter = 0x03;    // wrong length, address or index
    static constexpr std::uint8_t kRefusedUnknown = 0x04;      // an opcode this program does not know

    explicit G1Remote(const G1RemoteSetup& setup) : setup_(setup) {}

    RemoteFamily family() const override { return RemoteFamily::g1; }
    RemoteReply receive(std::span<const std::uint8_t> payload) override;
    RemoteCodes codes() const override;

    // The versions come from the blocks in memory, so a rewritten block reports its own version.
    std::uint16_t baseVersion() const { return readWordLe(memory_, setup_.map.baseStart); }
    std::uint16_t commonVersion() const { return readWordLe(memory_, setup_.map.commonStart); }
    // Whether the blocks take writes (a good prepare since the last end).
    bool writesEnabled() const { return prepared_; }
    const G1RemoteSetup& setup() const { return setup_; }

    // Factory contents: blank memory with the given block versions and device codes.
    void setFactoryContents(std::uint16_t baseVersion, std::uint16_t commonVersion, const RemoteCodes& codes);

    // The rotate-and-add sum over the little-endian words of memory[address, address + length).
    std::uint16_t blockSum(std::uint32_t address, std::uint32_t length) const;

  private:
    std::vector<std::uint8_t> status(std::uint8_t type, std::uint8_t value) const;
    std::vector<std::uint8_t> withChecksum(std::vector<std::uint8_t> bytes) const;
    RemoteReply command(std::uint8_t opcode, std::span<const std::uint8_t> data);
    // Whether a write at `address` begins in the user image.
    bool inUserImage(std::uint32_t address) const;

    G1RemoteSetup setup_;
    bool prepared_ = false;
};

}  // namespace quorvel
