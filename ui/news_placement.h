#pragma once

#include <QRect>

namespace quorvel {

// Where the news window stands, given the main window's outer rectangle, the news window's outer size and
// the screen's available area (all in screen coordinates): 3 pixels right of the main window, level with
// its top, when that lies wholly on the available area. Otherwise the place inside the area that covers as
// little of the main window as it can, the nearest such place to the usual one; a window larger than the
// area is cut to it. An empty area leaves the usual place.
QRect placeNewsWindow(const QRect& mainWindow, const QSize& size, const QRect& available);

}  // namespace quorvel
