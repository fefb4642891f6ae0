#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel::server {

// The values of an update request and its event log, as the client sent them.
struct CheckRequest {
    std::uint32_t programVersion = 0;
    std::uint32_t databaseDate = 0;
    std::uint32_t installationId = 0;
    std::uint32_t programmingCount = 0;
    std::uint32_t language = 0;
    std::span<const std::uint8_t> log;  // the bytes of "log.dat", without the end word
};

// The largest request a client sends: the frame around 16 MiB of log and its end word.
inline constexpr std::size_t kLargestRequest = 0x1000060;

// Inflates one whole gzip stream into `out`, refusing (false) a broken stream, trailing bytes, or one that
// would inflate past `limit` bytes; never holds more than `limit` bytes whatever the input claims.
bool gunzipBounded(std::span<const std::uint8_t> compressed, std::size_t limit,
                   std::vector<std::uint8_t>& out);

// Checks the inflated request against the frame the client writes (one group of the nine values in their
// order, the event log's file record ended by its end word, the end record, nothing behind) and against
// this server's client identity, client code and format code. Returns a ReturnCode (kReturnAccepted with
// `request` filled, its log pointing into `stream`).
std::uint32_t parseCheckRequest(std::span<const std::uint8_t> stream, std::uint32_t clientIdentity,
                                std::uint32_t clientCode, CheckRequest& request);

}  // namespace quorvel::server
