#pragma once

#include "core/error_code.h"

namespace quorvel {

// Detail codes of the online update. Socket failures carry the Windows Sockets error number as their detail
// (see socketErrorCode in update/update_socket.h); HTTP statuses and server return codes are added to
// kCategoryAccess.

// The request could not be compressed into its gzip stream.
inline constexpr ErrorCode kUpdateCompressionFailed = kCategoryBadDataFile + 0xB;

// The response head lacks Content-Length, ReturnCode or an "application/data" Content-Type, or it is not
// closed by an empty line within kMaxResponseHeadLength bytes.
inline constexpr ErrorCode kUpdateBadResponseHead = kCategoryAccess + 0x3EA;
// The response does not begin with "HTTP/1.".
inline constexpr ErrorCode kUpdateNotHttp1 = kCategoryAccess + 0x3EB;
// The announced body length is below the smallest response (32 bytes).
inline constexpr ErrorCode kUpdateBodyTooShort = kCategoryAccess + 0x3F5;
// The announced body length does not fit the exchange buffer.
inline constexpr ErrorCode kUpdateBodyTooLong = kCategoryAccess + 0x3F6;
// The body ended inside a record: a Content-Length shorter than the response cut it short. Not raised by
// the exchange, which applies what came before, but by `qvl update`, which says so.
inline constexpr ErrorCode kUpdateBodyCutShort = kCategoryAccess + 0x3F7;
// The proxy wants credentials (HTTP 407).
inline constexpr ErrorCode kUpdateProxyBlocked = kCategoryProxyBlocked + 1;
// The update address has no host, or holds blanks or control characters that would break the request.
inline constexpr ErrorCode kUpdateBadAddress = kCategoryAccessResponse + 10022;

}  // namespace quorvel
