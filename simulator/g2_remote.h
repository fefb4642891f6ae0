#pragma once

#include <cstdint>
#include <vector>

#include "simulator/simulated_remote.h"

namespace quorvel {

struct G2RemoteSetup {
    std::uint8_t id0 = 0;
    std::uint8_t id1 = 0;
    G2MemoryMap map;
    bool echoPing = false;  // answer a ping with the byte sent instead of 0xAA
};

// A G2 remote: single command bytes and short parameter blocks, extended commands behind the prefix 9.
// Its memory is 16-bit words addressed on the wire as w = address / 2 + 0x8000; a byte address a is the
// low byte of word a / 2 when even, the high byte when odd, and memory reads return the low byte of each
// word. The status word's low six bits mark the regions that hold no code.
class G2Remote : public SimulatedRemote {
  public:
    static constexpr std::uint8_t kCmdWrite = 1;
    static constexpr std::uint8_t kCmdVerify = 2;
    static constexpr std::uint8_t kCmdExtraStart = 3;
    static constexpr std::uint8_t kCmdRegionCount = 4;
    static constexpr std::uint8_t kCmdRegionStarts = 5;
    static constexpr std::uint8_t kCmdIdentity = 6;
    static constexpr std::uint8_t kCmdSelect = 7;
    static constexpr std::uint8_t kCmdBlockSize = 8;
    static constexpr std::uint8_t kCmdExtended = 9;
    static constexpr std::uint8_t kCmdEndLink = 10;
    static constexpr std::uint8_t kExtReadMemory = 1;
    static constexpr std::uint8_t kExtFinishHandshake = 2;
    static constexpr std::uint8_t kExtStatus = 5;
    static constexpr std::uint8_t kExtFinish = 7;
    static constexpr std::uint8_t kPingFloor = 0xC0;  // ping bytes always have both top bits set
    static constexpr std::uint8_t kBeacon =
        0xAA;  // "a G2 remote is here": ping reply, and reply to a G1 frame
    static constexpr std::uint8_t kRefused = 0x15;  // a write while no region is selected
    static constexpr std::uint8_t kSelectOpen = 0x40;
    static constexpr std::uint8_t kAllRegionsEmpty = 0x3F;

    explicit G2Remote(const G2RemoteSetup& setup) : setup_(setup) {}

    RemoteFamily family() const override { return RemoteFamily::g2; }
    RemoteReply receive(std::span<const std::uint8_t> payload) override;
    RemoteCodes codes() const override;
    std::uint32_t savedWord() const override { return emptyRegions_; }
    void restoreSavedWord(std::uint32_t word) override { emptyRegions_ = word & kAllRegionsEmpty; }

    const G2RemoteSetup& setup() const { return setup_; }
    std::uint32_t remoteId() const;
    std::uint16_t statusWord() const {
        return static_cast<std::uint16_t>(emptyRegions_ | (setup_.map.statusHigh << 8));
    }
    std::uint8_t emptyRegions() const { return emptyRegions_; }
    // How many finish commands completed (0x907, or 0x902 with the right handshake byte).
    std::uint32_t finishes() const { return finishes_; }

    // Factory contents: blank memory; each code other than kNoCode placed in the region of its key.
    void setFactoryContents(const RemoteCodes& codes);

    // The complement sum over the bytes of the words from word index w for count words.
    std::uint8_t wordSum(std::uint32_t word, std::uint32_t count) const;

  private:
    enum class Expect {
        command,
        extended,
        selectMask,
        memoryBlock,
        verifyBlock,
        writeHeader,
        writeData,
        finishByte
    };

    RemoteReply command(std::uint8_t byte);
    RemoteReply extended(std::uint8_t byte);
    RemoteReply block(std::span<const std::uint8_t> payload);
    RemoteReply writeData(std::span<const std::uint8_t> chunk);
    std::uint8_t usedRegionCount() const;
    // The word index a wire address names; none outside memory or without the 0x8000 mark.
    std::optional<std::uint32_t> wordIndex(std::uint8_t high, std::uint8_t low) const;

    G2RemoteSetup setup_;
    Expect expect_ = Expect::command;
    std::uint8_t emptyRegions_ = kAllRegionsEmpty;
    bool selected_ = false;
    std::uint8_t handshake_ = 0;
    std::uint32_t finishes_ = 0;
    // The block being received.
    std::uint32_t writeByteAddress_ = 0;
    std::uint32_t writeLength_ = 0;
    std::uint8_t writeSum_ = 0;
    std::vector<std::uint8_t> writeBuffer_;
};

}  // namespace quorvel
