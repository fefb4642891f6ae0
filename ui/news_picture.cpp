/*
 * Converts an unpacked picture, stored bottom row first, into a QImage with its top row first, or
 * gives a null image when the data cannot fill it.
 */
#include "ui/news_picture.h"

#include <cstdint>
#include <cstring>

#include "database/picture.h"

namespace quorvel {

QImage newsPictureImage(const Picture& picture) {
    if (picture.width == 0 || picture.height == 0)
        return {};
    // Width 5 has 15 pixel bytes and a stride of 16.
    const std::uint64_t stride = (std::uint64_t{picture.width} * 3 + 3) / 4 * 4;
    if (stride * picture.height > picture.pixels.size())
        return {};
    QImage image(static_cast<int>(picture.width), static_cast<int>(picture.height), QImage::Format_BGR888);
    if (image.isNull())
        return {};
    const std::size_t rowBytes = std::size_t{picture.width} * 3;
    for (std::uint32_t stored = 0; stored < picture.height; ++stored) {
        const std::uint8_t* source = picture.pixels.data() + stride * stored;
        std::memcpy(image.scanLine(static_cast<int>(picture.height - 1 - stored)), source, rowBytes);
    }
    return image;
}

}  // namespace quorvel
