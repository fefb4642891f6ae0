#pragma once

#include "core/error_code.h"

namespace quorvel {

// Transport (HidPort). All in the Ir category, shown as "Ir error (%x)".
inline constexpr ErrorCode kIrNoProgrammer = 0x10001;          // no present device has the programmer's ids
inline constexpr ErrorCode kIrOpenForTransfers = 0x10002;      // the matching device would not open for I/O
inline constexpr ErrorCode kIrReportLengthsRefused = 0x10004;  // report lengths unreadable or unusable
inline constexpr ErrorCode kIrReadFailed = 0x10006;            // no input report within the time-out
inline constexpr ErrorCode kIrWriteFailed = 0x10007;           // the output report was not taken in time
inline constexpr ErrorCode kIrWaitFailed = 0x10099;            // waiting for a transfer failed
inline constexpr ErrorCode kIrNoAttempt = 0xFFFFFFFE;          // exchange with attempts 0 or less

// Protocol (ProgrammerDevice).
inline constexpr ErrorCode kIrStatusBase = 0x10100;        // + status from the programmer or a G1 '+' reply
inline constexpr ErrorCode kIrBlockDiffers = 0x10115;      // g1VerifyBlock: the block in the remote differs
inline constexpr ErrorCode kIrUnexpectedReply = 0x10200;   // unexpected type, length or content
inline constexpr ErrorCode kIrNoRemoteAnswer = 0x10300;    // G1: the programmer heard no answer
inline constexpr ErrorCode kIrRemoteStatusBase = 0x10400;  // + status from a G1 0x82 reply
inline constexpr ErrorCode kIrChecksum = 0x10500;          // G1 reply checksum wrong
inline constexpr ErrorCode kIrG2Answered = 0x10600;        // g1Probe was answered by a G2 remote

}  // namespace quorvel
