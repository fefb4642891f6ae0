/*
 * Computes where the news window goes, from rectangles alone and without keeping state. The usual
 * place wins when it fits; otherwise five left and five top edges are combined into 25 candidates.
 * Each is scored by the area of the main window it covers, then by its distance from the usual
 * place.
 */
#include "ui/news_placement.h"

#include <QSize>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorvel {

namespace {

constexpr int kGap = 3;

std::int64_t coveredArea(const QRect& window, const QRect& mainWindow) {
    const QRect covered = window.intersected(mainWindow);
    return covered.isEmpty() ? 0 : std::int64_t{covered.width()} * covered.height();
}

}  // namespace

QRect placeNewsWindow(const QRect& mainWindow, const QSize& size, const QRect& available) {
    // Uses x plus width because QRect::right() is one pixel less. A main window at x 100, 800
    // wide, gives 903.
    const QRect usual(mainWindow.x() + mainWindow.width() + kGap, mainWindow.y(), size.width(),
                      size.height());
    if (available.isEmpty() || available.contains(usual))
        return usual;

    // Cutting the size to the area also keeps the upper bounds of the clamps below from falling
    // under their lower bounds.
    const int width = std::min(size.width(), available.width());
    const int height = std::min(size.height(), available.height());
    // Beside the main window on either side, above or below it, or against an edge of the area; each
    // candidate is then pulled inside the area.
    const std::array<int, 5> lefts{usual.x(), mainWindow.x() - kGap - width, available.left(),
                                   available.left() + available.width() - width, mainWindow.x()};
    const std::array<int, 5> tops{usual.y(), mainWindow.y() + mainWindow.height() + kGap,
                                  mainWindow.y() - kGap - height, available.top(),
                                  available.top() + available.height() - height};
    QRect best;
    // Starting at the maximum makes the first candidate win, so best is always set.
    std::int64_t bestCovered = std::numeric_limits<std::int64_t>::max();
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const int left : lefts) {
        for (const int top : tops) {
            const QRect candidate(
                std::clamp(left, available.left(), available.left() + available.width() - width),
                std::clamp(top, available.top(), available.top() + available.height() - height), width,
                height);
            const std::int64_t covered = coveredArea(candidate, mainWindow);
            const std::int64_t distance =
                std::abs(candidate.x() - usual.x()) + std::int64_t{std::abs(candidate.y() - usual.y())};
            // Example: area 1200 x 700 at 0,0, main window 800 x 700 at x 200, news window 300 x
            // 700. The usual left 1003 is clamped to 900 and the left-hand place -103 to 0. Both
            // cover 100 columns, but 900 is only 103 from the usual place, so it wins. On a full
            // tie the earlier candidate stays.
            if (covered < bestCovered || (covered == bestCovered && distance < bestDistance)) {
                best = candidate;
                bestCovered = covered;
                bestDistance = distance;
            }
        }
    }
    return best;
}

}  // namespace quorvel
