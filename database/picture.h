#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error_code.h"

namespace quorvel {

// A news picture: width and height in pixels and the bytes of its 24-bit rows.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const Picture&) const = default;
};

// A picture unpacks to at most this many bytes: the two size words and the pixels.
inline constexpr std::size_t kMaxPictureBytes = 4000000;

// Unpacks a picture blob of the byte heap (its zlib stream, as heapBlob hands it out).
// kDatabaseStreamCorrupt when it does not unpack, is larger than the limit or shorter than its size words;
// kModuleNoMemory when zlib cannot get memory.
ErrorCode unpackPicture(std::span<const std::uint8_t> blob, Picture& picture);

// The zlib stream of a picture as the byte heap stores it (behind its length word).
// kCatalogueTooLarge above the size limit, kCatalogueCompressFailed when zlib fails.
ErrorCode packPicture(const Picture& picture, std::vector<std::uint8_t>& stream);

}  // namespace quorvel
