#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

// What a response delivers, told apart from what applying it achieved: an owner that reports more than
// the window's status line compares the two (a file that arrived but could not be written, a response cut
// short by a false Content-Length).
struct ResponseContents {
    bool database = false;   // a non-empty database file record
    bool installer = false;  // a non-empty installer file record
    bool cutShort = false;   // the walk ended on a record that runs past the end of the body
};

ResponseContents surveyResponse(std::span<const std::uint8_t> body);

}  // namespace quorvel
