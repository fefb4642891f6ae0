#pragma once

#include <QImage>

namespace quorvel {

struct Picture;

// The image of an unpacked news picture: 24-bit pixels in blue, green, red order, rows from the bottom row
// up, each row padded to a multiple of 4 bytes, starting right after the two size words (the layout the
// database writer stores). A null image when the picture has no pixels or fewer bytes than its rows need.
QImage newsPictureImage(const Picture& picture);

}  // namespace quorvel
