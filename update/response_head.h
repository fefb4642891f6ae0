#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error_code.h"

namespace quorvel {

// A head longer than this without its closing empty line is refused rather than waited for.
inline constexpr std::size_t kMaxResponseHeadLength = 0x10000;

struct ResponseHead {
    enum class State { Incomplete, Failed, Accepted };

    State state = State::Incomplete;
    ErrorCode error = kSuccess;
    // Accepted: the bytes up to and including the empty line; the body follows.
    std::size_t headLength = 0;
    // Accepted: the Content-Length value, -1 when it did not read as a number.
    std::int64_t contentLength = -1;
};

// Checks the head of an update response as far as it has arrived. Every decision is taken as soon as the
// bytes it rests on are there (the protocol prefix, the status line, a refusing ReturnCode), so a head that
// arrives in pieces gets the verdict it would get in one piece. Header names are case-sensitive.
ResponseHead parseResponseHead(std::span<const std::uint8_t> bytes);

}  // namespace quorvel
