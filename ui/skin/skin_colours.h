#pragma once

#include <QColor>

namespace quorvel::skin_colours {

// The colours of the skin's artwork that controls drawn by Qt take up, so they match the pictures.
inline constexpr QColor kGroundTop{0x6B, 0x12, 0x19};
inline constexpr QColor kGroundBottom{0x2B, 0x06, 0x09};
inline constexpr QColor kPanel{0x7A, 0x1E, 0x25};
// The active choice: selections, progress, focus.
inline constexpr QColor kAccent{0xF2, 0xA9, 0x3B};

}  // namespace quorvel::skin_colours
