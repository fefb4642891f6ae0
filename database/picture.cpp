/*
 * Converts between a Picture and its zlib stream, which unpacks to width and height as two
 * little-endian 32-bit words followed by the pixel bytes. Both directions keep to
 * kMaxPictureBytes, so a picture that packPicture accepts also fits the buffer of unpackPicture.
 */
#include "database/picture.h"

#include <zlib.h>

#include <memory>
#include <new>

#include "database/byte_order.h"
#include "database/database_errors.h"

namespace quorvel {

namespace {

constexpr std::size_t kSizeWords = 8;

}  // namespace

ErrorCode unpackPicture(std::span<const std::uint8_t> blob, Picture& picture) {
    // Room for the largest picture; only the bytes written are ever touched.
    const std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[kMaxPictureBytes]);
    if (!bytes)
        return kModuleNoMemory;
    // Goes in as the room available and comes back as the bytes written. A stream that needs more
    // room fails in zlib and ends as corrupt below.
    uLongf unpacked = kMaxPictureBytes;
    const int result = uncompress(bytes.get(), &unpacked, blob.data(), static_cast<uLong>(blob.size()));
    if (result == Z_MEM_ERROR)
        return kModuleNoMemory;
    if (result != Z_OK || unpacked < kSizeWords)
        return kDatabaseStreamCorrupt;
    picture.width = readLe32(&bytes[0]);
    picture.height = readLe32(&bytes[4]);
    picture.pixels.assign(bytes.get() + kSizeWords, bytes.get() + unpacked);
    return kSuccess;
}

ErrorCode packPicture(const Picture& picture, std::vector<std::uint8_t>& stream) {
    // At most 4000000 - 8 = 3999992 pixel bytes pass.
    if (picture.pixels.size() > kMaxPictureBytes - kSizeWords)
        return kCatalogueTooLarge;
    std::vector<std::uint8_t> bytes(kSizeWords + picture.pixels.size());
    writeLe32(&bytes[0], picture.width);
    writeLe32(&bytes[4], picture.height);
    std::copy(picture.pixels.begin(), picture.pixels.end(), bytes.begin() + kSizeWords);
    // The worst-case size, so compress2 cannot run out of room; the later resize cuts the stream
    // to its real length.
    uLongf packed = compressBound(static_cast<uLong>(bytes.size()));
    stream.resize(packed);
    if (compress2(stream.data(), &packed, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return kCatalogueCompressFailed;
    }
    stream.resize(packed);
    return kSuccess;
}

}  // namespace quorvel
