#pragma once

#include <cstdint>

namespace quorvel::server {

// The "ReturnCode:" of a refused exchange. The client shows it as the access error 0x70000 + code ("Access
// error (%x). Try later."), so each cause stays recognisable in a user's report; 0 is an accepted exchange.
inline constexpr std::uint32_t kReturnAccepted = 0;
// The body is not a multipart form with the part "File".
inline constexpr std::uint32_t kReturnMalformedUpload = 1;
// The part is not one whole gzip stream, or it inflates past the largest request.
inline constexpr std::uint32_t kReturnBadCompression = 2;
// The inflated request is not the frame of an update request.
inline constexpr std::uint32_t kReturnBadFrame = 3;
// The client identity value or the client code is not this server's.
inline constexpr std::uint32_t kReturnUnknownClient = 4;
// The format code is not the one this server speaks.
inline constexpr std::uint32_t kReturnUnknownFormat = 5;
// The store could not take the exchange now (engine stopped, disk full); nothing was kept.
inline constexpr std::uint32_t kReturnStoreUnavailable = 6;
// The body is larger than any request the client can send.
inline constexpr std::uint32_t kReturnTooLarge = 7;

}  // namespace quorvel::server
