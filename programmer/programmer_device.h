#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/error_code.h"
#include "programmer/hid_backend.h"
#include "programmer/hid_port.h"

namespace quorvel {

// The programmer's report protocol and, through it, the infrared protocols of G1 and G2 remotes.
// Every operation blocks for at most the port's time-outs and leaves nothing in flight.
class ProgrammerDevice {
  public:
    static constexpr std::size_t kSendReportSize = 35;
    static constexpr std::size_t kReceiveReportSize = 20;
    static constexpr std::uint8_t kRemoteMarker = 0x21;
    static constexpr std::uint8_t kVersionMarker = 0x01;
    static constexpr std::uint8_t kTypeStatus = 'A';
    static constexpr std::uint8_t kTypeG1Reply = 'a';
    static constexpr std::uint8_t kTypeVersion = 'B';
    static constexpr std::uint8_t kInitialPingByte = 0xC0;
    static constexpr std::size_t kMaxRegions = 8;
    static constexpr std::size_t kG2ChunkSize = 32;
    // g2WriteBlock skips reports that are not its checksum reply; a device that keeps sending others is
    // given up on after this many, so that it cannot hold the caller forever.
    static constexpr int kG2MaxSkippedReports = 64;

    explicit ProgrammerDevice(std::unique_ptr<HidBackend> backend);
    ProgrammerDevice(const ProgrammerDevice&) = delete;
    ProgrammerDevice& operator=(const ProgrammerDevice&) = delete;

    HidPort& port() { return port_; }
    HidBackend& backend() { return *backend_; }
    // The port's result for the last frame exchanged: 0 when a reply came, else the transfer's code. The
    // operations judge the reply itself (a missing one reads as the cleared buffer); this is for
    // diagnostics that want to say why no reply came.
    ErrorCode lastTransfer() const { return lastTransfer_; }

    // Programmer.
    ErrorCode queryVersion(std::uint16_t& versionHigh, std::uint16_t& versionLow, std::uint32_t& serial);

    // G1 remotes.
    ErrorCode classifyG1Reply() const;
    ErrorCode sendG1Frame(std::uint8_t opcode, std::span<const std::uint8_t> data);
    ErrorCode g1Probe();
    ErrorCode g1ReadInfo(std::uint16_t& id0, std::uint16_t& id1, std::uint32_t& id2, std::uint32_t& id3);
    ErrorCode g1ReadCodes(std::uint8_t index, std::array<std::uint8_t, 8>& codes);
    ErrorCode g1Prepare();
    ErrorCode g1Write16(std::uint16_t address, std::span<const std::uint8_t, 16> data);
    ErrorCode g1VerifyBlock(std::uint16_t address, std::uint16_t length, std::uint16_t sum);
    ErrorCode g1End();

    // G2 remotes. A command of 0 or less sends the `length` payload bytes already placed in the send
    // report; a command above 255 is sent behind the prefix command 9.
    ErrorCode sendG2Command(std::int32_t command, std::uint8_t length, bool awaitReply);
    ErrorCode g2Ping();
    // The outputs behind null pointers are not read from the remote.
    ErrorCode g2ReadIdentity(std::uint8_t& id0, std::uint8_t& id1, std::uint32_t& remoteId,
                             std::array<std::uint32_t, kMaxRegions>* starts, std::uint32_t* blockSize,
                             std::uint32_t* extraStart);
    ErrorCode g2ReadStatus(std::uint16_t& word);
    ErrorCode g2ReadMemory(std::uint32_t address, std::size_t count, std::span<std::uint8_t> out);
    ErrorCode g2Select(std::uint8_t mask, bool noCheck);
    ErrorCode g2WriteBlock(std::uint8_t slot, std::uint32_t address, std::uint8_t n,
                           std::span<const std::uint8_t> data);
    ErrorCode g2VerifyRegion(std::uint32_t start, std::uint32_t length, std::uint8_t sum);
    ErrorCode g2Finish(std::uint32_t version);
    ErrorCode g2EndLink();

    std::uint8_t pingByte() const { return pingByte_; }

  private:
    void clearReceive();
    std::span<std::uint8_t> payload() { return std::span(send_).subspan(3); }
    ErrorCode exchangeFrame(std::uint8_t marker, std::uint8_t length);
    ErrorCode writeFrame(std::uint8_t length);
    ErrorCode sendG2Byte(std::uint8_t byte);
    // Reply length R, and whether R reply bytes lie within the received report.
    std::uint8_t replyLength() const { return receive_[2]; }
    bool replyFits() const;
    bool replyIs(std::uint8_t length) const { return replyLength() == length && replyFits(); }
    std::uint8_t replyByte(std::size_t k) const { return receive_[3 + k]; }
    ErrorCode g1DataReply(std::uint8_t opcode, std::span<const std::uint8_t> data, std::uint8_t length,
                          std::uint8_t tag);

    std::unique_ptr<HidBackend> backend_;
    HidPort port_;
    std::array<std::uint8_t, kSendReportSize> send_{};
    std::array<std::uint8_t, kReceiveReportSize> receive_{};
    std::uint8_t probeSeed_ = 0;
    std::uint8_t pingByte_ = kInitialPingByte;
    ErrorCode lastTransfer_ = 0;
};

// The wire form of a G2 byte address: half the address plus 0x8000, sent high byte first.
constexpr std::uint16_t g2WireAddress(std::uint32_t address) {
    return static_cast<std::uint16_t>(address / 2 + 0x8000);
}

// The 8-bit sum of (0xFF - b) over the bytes; `seed` continues an earlier run.
std::uint8_t complementSum(std::span<const std::uint8_t> bytes, std::uint8_t seed = 0);

}  // namespace quorvel
