#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "programmer/scripted_backend.h"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

// A programmer with one remote in front of it, on a ScriptedBackend: answers the version query and
// speaks the G1 or G2 protocol over a 32 KiB memory, so whole runs can be played and the memory checked.
class FakeRemote {
  public:
    enum class Family { none, g1, g2 };

    struct G1Identity {
        std::uint32_t remoteId = 0x00A10001;
        std::uint32_t id3 = 0x11223344;
        std::uint32_t baseVersionAddress = 0x0000;  // the versions are the words at these addresses
        std::uint32_t commonVersionAddress = 0x1000;
        std::uint32_t codesAddress = 0x4000;  // five reads of 8 bytes from here
        // The user image from here on takes writes at any time; memory below it (the blocks) only after
        // a prepare, until the next end.
        std::uint32_t userStart = 0x4000;
    };
    struct G2Identity {
        std::uint8_t identityByte = 0x02;
        std::uint8_t id0 = 3;
        std::uint8_t id1 = 7;
        std::uint8_t statusHigh = 0x00;
        std::vector<std::uint32_t> starts{0x1000, 0x1400, 0x1800};
        std::uint32_t blockSize = 64;
        std::uint8_t emptyMarks = 0x3F;
    };

    // What a reply becomes on its way back; `frame` counts the frames sent to the remote.
    using Fault = std::function<void(std::uint64_t frame, Bytes& reply)>;

    explicit FakeRemote(ScriptedBackend& backend);

    void place(Family family) { family_ = family; }
    void setSerial(std::uint32_t serial) { serial_ = serial; }
    void setFault(Fault fault) { fault_ = std::move(fault); }

    G1Identity g1;
    G2Identity g2;
    std::array<std::uint8_t, 0x8000> memory{};

    std::uint32_t g2RemoteId() const;
    // Counters of what the remote received.
    // Selects answered with nothing, and finish commands not answered at all, before the remote behaves.
    int refuseSelects = 0;
    int refuseFinishes = 0;

    // A programmer that takes every report and answers none.
    bool programmerSilent = false;
    // Block writes whose sum the remote does not send.
    int withheldBlockSums = 0;
    // A memory byte that keeps its value whatever is written to it (-1: none).
    int stuckAddress = -1;

    int probes = 0;
    int prepares = 0;
    int infoReads = 0;
    int pings = 0;
    int g1Writes = 0;
    int g1Ends = 0;
    int g2Finishes = 0;
    std::vector<std::uint32_t> g2BlockLengths;
    std::uint64_t frames = 0;

  private:
    void receive(std::span<const std::uint8_t> sent);
    void answer(std::uint8_t type, Bytes bytes);
    void answerG1(Bytes bytes);
    void answerG1Status(std::uint8_t status);
    void g1Frame(std::span<const std::uint8_t> payload);
    void g2Payload(std::span<const std::uint8_t> payload);
    void g2Command(std::uint8_t command);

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

    ScriptedBackend& backend_;
    Family family_ = Family::none;
    std::uint32_t serial_ = 0x0001002A;
    Fault fault_;
    bool prepared_ = false;
    Expect expect_ = Expect::command;
    std::uint32_t writeAddress_ = 0;
    std::uint32_t writeRemaining_ = 0;
    std::uint8_t writeSum_ = 0;
    std::uint8_t handshake_ = 0;
};

std::uint16_t rotateAddSum(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::testing
