#pragma once

#include <cstdint>

namespace quorvel {

// 0 is success; the high 16 bits name a category with a localized message, the low 16 bits the detail.
// Detail codes live with the subsystem that raises them.
using ErrorCode = std::uint32_t;

inline constexpr ErrorCode kSuccess = 0;

inline constexpr ErrorCode kCategoryIr = 0x10000;
inline constexpr ErrorCode kCategoryBadDataFile = 0x20000;
inline constexpr ErrorCode kCategoryNoMemory = 0x30000;
inline constexpr ErrorCode kCategoryDataSave = 0x40000;
inline constexpr ErrorCode kCategoryDataUpdate = 0x50000;
inline constexpr ErrorCode kCategoryServerUnreachable = 0x60000;
inline constexpr ErrorCode kCategoryAccess = 0x70000;
inline constexpr ErrorCode kCategoryAccessResponse = 0x80000;
inline constexpr ErrorCode kCategoryProxyBlocked = 0x90000;
inline constexpr ErrorCode kCategoryLinker = 0xB0000;
inline constexpr ErrorCode kCategoryNoProgrammer = 0xC0000;
inline constexpr ErrorCode kCategoryUnsupportedCode = 0x100000;
inline constexpr ErrorCode kCategoryUnsupportedCodes = 0x110000;
inline constexpr ErrorCode kCategoryTooMuchMemo = 0x120000;
inline constexpr ErrorCode kCategoryProgrammingFailed = 0x130000;

// The operation has put a composed message into the TextTable (setFormattedMessage); show text(code).
inline constexpr ErrorCode kPreparedMessage = 0x990000;

constexpr ErrorCode categoryOf(ErrorCode code) { return code & 0xFFFF0000u; }

}  // namespace quorvel
