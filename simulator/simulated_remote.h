#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "simulator/sample_remotes.h"

namespace quorvel {

inline constexpr std::size_t kRemoteMemorySize = 0x8000;
inline constexpr std::uint32_t kNoCode = 0xFFFFFFFF;

using RemoteMemory = std::array<std::uint8_t, kRemoteMemorySize>;
using RemoteCodes = std::array<std::uint32_t, 8>;

// What a remote answers to one infrared frame: the reply bytes, or nothing when it stays silent.
using RemoteReply = std::optional<std::vector<std::uint8_t>>;

// The program of a remote in front of the programmer: it takes the payload of each frame the programmer
// sends by infrared and answers as the remote's own program would. Everything it holds is in memory()
// plus the few words of saved() so that it can be kept between runs.
class SimulatedRemote {
  public:
    virtual ~SimulatedRemote() = default;

    virtual RemoteFamily family() const = 0;
    virtual RemoteReply receive(std::span<const std::uint8_t> payload) = 0;

    // The device codes the remote holds, as identification would deliver them (kNoCode for an empty key).
    virtual RemoteCodes codes() const = 0;

    const RemoteMemory& memory() const { return memory_; }
    RemoteMemory& memory() { return memory_; }
    // State beyond memory that survives a run (G2: the empty-region bits).
    virtual std::uint32_t savedWord() const { return 0; }
    virtual void restoreSavedWord(std::uint32_t) {}

    // Counts sessions that ended (G1 end, G2 finish or end of link): the points to save the state at.
    std::uint32_t sessionsEnded() const { return sessionsEnded_; }
    // Whether memory or saved state changed since the flag was last cleared.
    bool changed() const { return changed_; }
    void clearChanged() { changed_ = false; }
    void markChanged() { changed_ = true; }

  protected:
    SimulatedRemote() { memory_.fill(0xFF); }
    void endSession() { ++sessionsEnded_; }

    RemoteMemory memory_{};

  private:
    std::uint32_t sessionsEnded_ = 0;
    bool changed_ = false;
};

// A remote in front of the programmer for the frames to the remote from `from` to before `until`, with the
// faults of its link.
struct RemoteVisit {
    std::unique_ptr<SimulatedRemote> remote;
    std::uint64_t from = 0;
    std::uint64_t until = UINT64_MAX;
    double dropRate = 0;
    double corruptRate = 0;
};

inline std::uint16_t readWordLe(const RemoteMemory& memory, std::uint32_t address) {
    return static_cast<std::uint16_t>(memory[address & 0x7FFF] | (memory[(address + 1) & 0x7FFF] << 8));
}

}  // namespace quorvel
