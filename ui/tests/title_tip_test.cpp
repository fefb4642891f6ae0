#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "ui/results_table.h"
#include "ui/results_table_model.h"
#include "ui/tests/main_window_fixture.h"

namespace quorvel::testing {
namespace {

using TitleTip = MainWindowTest;

// The pointer comes to rest on a cut cell, on the event loop: the tip shows after the desktop's pause and
// stays for as long as the pointer rests there, then goes when the pointer moves to a cell that fits.
TEST_F(TitleTip, ShowsAndStaysWhileThePointerRestsOnACutCell) {
    open("g1");
    identify();
    window->activateWindow();
    auto& table = control<ResultsTable>("resultsTable");
    const ResultsTableModel& results = window->results();
    const int cut = rowWithCutType();
    const QModelIndex cell = results.index(cut, 1);
    const QPoint at = table.visualRect(cell).center();
    QTest::mouseMove(table.viewport(), at - QPoint(4, 0));
    QTest::mouseMove(table.viewport(), at);
    ASSERT_TRUE(processEventsUntil([&] { return !table.titleTipText().isEmpty(); }, 5000));
    EXPECT_EQ(table.titleTipText(), cell.data().toString());

    // The table feels left when the tip appears under the pointer, as it does on an X server; the pointer
    // still rests on the cell.
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(table.viewport(), &left);

    // Sampled over 600 ms of the event loop, it never went away.
    QElapsedTimer resting;
    resting.start();
    int hidden = 0;
    while (resting.elapsed() < 600) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        hidden += table.titleTipText().isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(hidden, 0);

    const QPoint fits = table.visualRect(results.index(cut, 4)).center();
    QTest::mouseMove(table.viewport(), fits);
    EXPECT_TRUE(processEventsUntil([&] { return table.titleTipText().isEmpty(); }, 2000));

    // Back on the cut cell, then off the table altogether.
    QTest::mouseMove(table.viewport(), at);
    ASSERT_TRUE(processEventsUntil([&] { return !table.titleTipText().isEmpty(); }, 5000));
    QTest::mouseMove(window.get(), QPoint(5, 5));
    QApplication::sendEvent(table.viewport(), &left);
    EXPECT_TRUE(table.titleTipText().isEmpty());
}

}  // namespace
}  // namespace quorvel::testing
