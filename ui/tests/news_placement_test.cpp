/*
 * Checks placeNewsWindow against a table of main window and screen rectangles, each with the exact
 * rectangle expected for the news.
 */
#include "ui/news_placement.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The news stays 3 pixels off the main window: on the right at 100 + 806 + 3 = 909, on the left at
// 600 - 3 - 300 = 297, below at 50 + 628 + 3 = 681. With no room anywhere, y = 740 - 628 = 112
// covers 566 rows of it against 578 at the top.
TEST(NewsPlacement, BesideTheMainWindowOrAsLittleOverItAsTheScreenAllows) {
    struct Case {
        const char* name;
        QRect mainWindow;
        QRect available;
        QRect expected;
    };
    const QSize news(300, 628);
    const Case cases[] = {
        {"room on the right", {100, 50, 806, 628}, {0, 0, 1600, 900}, {909, 50, 300, 628}},
        {"main window partly off the screen, the usual place on it",
         {-200, 50, 806, 628},
         {0, 0, 1600, 900},
         {609, 50, 300, 628}},
        {"off the right edge, room on the left", {600, 50, 806, 628}, {0, 0, 1600, 900}, {297, 50, 300, 628}},
        {"no room beside it, room below", {100, 50, 806, 628}, {0, 0, 1024, 1400}, {724, 681, 300, 628}},
        // Neither side has room: the left edge covers 17 columns against 23 on the right, and the lowest
        // place the fewest rows.
        {"no room anywhere", {283, 50, 806, 628}, {0, 0, 1366, 740}, {0, 112, 300, 628}},
        {"taller than the screen: cut to it", {0, 0, 806, 628}, {0, 0, 1280, 600}, {809, 0, 300, 600}},
        {"a second screen", {2600, 100, 806, 628}, {1600, 0, 1920, 1080}, {2297, 100, 300, 628}},
        {"no screen known", {1500, 50, 806, 628}, {}, {2309, 50, 300, 628}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = placeNewsWindow(c.mainWindow, news, c.available);
        EXPECT_EQ(placed, c.expected)
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        // An empty QRect contains nothing, so this check needs a known screen.
        if (!c.available.isEmpty())
            EXPECT_TRUE(c.available.contains(placed));
    }
}

}  // namespace
}  // namespace quorvel
