#pragma once

#include <QColor>
#include <QPersistentModelIndex>
#include <QTableView>

#include "ui/skin/text_fit.h"

class QLabel;

namespace quorvel {

class ResultsTableModel;

// The results table of the search form: a fixed header row and row-number column, six columns at fixed
// widths, whole rows selected one at a time, nothing edited, sorted, moved or resized. A cell whose text is
// cut shows its full text in a title tip when the mouse rests on it. Clicks and double-clicks on result
// rows are reported with the row (0 = first result) and the column; the header and the space below the
// last row report nothing.
class ResultsTable : public QTableView {
    Q_OBJECT

  public:
    static constexpr QColor kTitleTipBackground{16, 16, 16};

    explicit ResultsTable(QWidget* parent = nullptr);
    ~ResultsTable() override;

    void setResults(ResultsTableModel* model);
    // A header text and its font, fitted to its column.
    FittedText fitHeader(int column, const QString& text, const QFont& font) const;

    // The title tip on show, for tests: its text, empty while none is shown.
    QString titleTipText() const;
    // Shows the title tip of the cell under `position` (viewport coordinates), if its text is cut.
    void showTitleTip(const QPoint& position);

  signals:
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);

  protected:
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void hideTitleTipOffItsCell();

    QLabel* titleTip_;
    QPersistentModelIndex tipCell_;
};

}  // namespace quorvel
