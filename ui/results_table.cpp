/*
 * Shows search results in a table of fixed geometry, with a delegate that paints cells straight
 * from the model's roles and a floating label that shows the full text of a cut cell. setResults()
 * attaches the model and sets the column widths, which fitHeader() then relies on. A tooltip event
 * on the viewport brings up the tip and records its cell in a persistent index; later pointer
 * events compare against that cell to decide whether the tip goes away.
 */
#include "ui/results_table.h"

#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <array>

#include "ui/results_table_model.h"
#include "ui/skin_look.h"

namespace quorvel {

namespace {

// One width for each model column, in the order of its enumeration, 542 pixels in all. A column
// added to the model without a width here would still compile and get width 0.
constexpr std::array<int, ResultsTableModel::kColumnCount> kColumnWidths{32, 64, 166, 206, 34, 40};
constexpr int kRowHeight = 17;
// The space the view's delegate leaves on each side of a cell's text: little enough that the number
// column holds four digits.
constexpr int kTextMargin = 3;

// Paints a cell straight from the model's roles: its row's shading (or the selection), the key-map mark and
// the text cut with an ellipsis, without the style's general item machinery, which would cost most of a
// refill's frame.
class ResultsDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group =
            option.state.testFlag(QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
        const QRect cell = option.rect;
        // The selection takes the place of the row's own shading; a cell with neither is left
        // unfilled.
        if (selected) {
            painter->fillRect(cell, option.palette.brush(group, QPalette::Highlight));
        } else if (const QVariant background = index.data(Qt::BackgroundRole); background.isValid()) {
            painter->fillRect(cell, background.value<QColor>());
        }
        if (const QVariant mark = index.data(Qt::DecorationRole); mark.isValid()) {
            const QPixmap pixmap = mark.value<QPixmap>();
            // The mark is centred by its size in layout units, not in its own pixels. A 32-pixel
            // pixmap with a pixel ratio of 2 counts as 16, so in a 40-pixel column it starts 12
            // from the left.
            const QSize size = pixmap.deviceIndependentSize().toSize();
            painter->drawPixmap(cell.left() + (cell.width() - size.width()) / 2,
                                cell.top() + (cell.height() - size.height()) / 2, pixmap);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        // The Keys column has no display text, so its painting ends here, after the mark.
        if (text.isEmpty())
            return;
        const QRect room = cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
        QColor colour = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        // The model's text colour goes with the row's own shading; over the selection the
        // palette's highlight colour stays.
        if (!selected) {
            if (const QVariant foreground = index.data(Qt::ForegroundRole); foreground.isValid())
                colour = foreground.value<QColor>();
        }
        // Pen and font are set for each text because they are not restored afterwards and the next
        // cell is painted with the same painter.
        painter->setPen(colour);
        painter->setFont(option.font);
        painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, room.width()));
    }
};

}  // namespace

ResultsTable::ResultsTable(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerItem);
    setCornerButtonEnabled(false);

    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setFixedHeight(kRowHeight + 2);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The minimum is lowered first, because the header view keeps its default size from falling
    // below it and a style's own minimum may be more than 17.
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);

    // A view does not take ownership of its delegate, so the table is made its parent.
    setItemDelegate(new ResultsDelegate(this));
    useAccent(*this);

    // The tip lies over the cell under the pointer: it lets the pointer through, so that a click or a
    // double-click on the cell still reaches the table.
    titleTip_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                     Qt::WindowDoesNotAcceptFocus);
    titleTip_->setAutoFillBackground(true);
    QPalette palette = titleTip_->palette();
    palette.setColor(QPalette::Window, kTitleTipBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    titleTip_->setPalette(palette);
    titleTip_->setMargin(1);
    titleTip_->hide();
    // The tip is a window of its own, so its leave events do not pass through viewportEvent() and
    // have to be caught by a filter.
    titleTip_->installEventFilter(this);

    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit cellClicked(index.row(), index.column()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit cellDoubleClicked(index.row(), index.column()); });
}

ResultsTable::~ResultsTable() = default;

void ResultsTable::setResults(ResultsTableModel* model) {
    // The model must come before the widths: until it is set the header has no sections to resize.
    setModel(model);
    // A reset replaces the rows under the tip, whose text would then belong to no cell.
    connect(model, &QAbstractItemModel::modelReset, titleTip_, &QWidget::hide);
    for (int column = 0; column < ResultsTableModel::kColumnCount; ++column)
        setColumnWidth(column, kColumnWidths[static_cast<std::size_t>(column)]);
}

FittedText ResultsTable::fitHeader(int column, const QString& text, const QFont& font) const {
    // The style's margin is taken off both sides: with a margin of 4, the 34-pixel column leaves
    // 26 for its text. The widths are right only after setResults().
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    const QSize room(columnWidth(column) - 2 * margin, horizontalHeader()->height());
    return fitText(font, text, room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
}

QString ResultsTable::titleTipText() const {
    return titleTip_->isVisible() ? titleTip_->text() : QString();
}

void ResultsTable::showTitleTip(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    const QRect cell = visualRect(index);
    // Uses the same margins as the delegate, so the tip appears exactly when the text is cut in
    // the table's font. In the 166-pixel brand column a text of 160 pixels still fits and one of
    // 161 gets a tip. A position off the rows gives an empty text and hides the tip.
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text) + 2 * kTextMargin <= cell.width()) {
        titleTip_->hide();
        return;
    }
    titleTip_->setFont(font());
    titleTip_->setText(text);
    titleTip_->adjustSize();
    // At least as high as the row, so the tip covers the cut text beneath it.
    titleTip_->resize(titleTip_->width(), std::max(titleTip_->height(), cell.height()));
    // The label is a top-level window and needs screen coordinates, while the cell's rectangle is
    // relative to the viewport.
    titleTip_->move(viewport()->mapToGlobal(cell.topLeft()));
    // Held as a persistent index, which a model reset makes invalid instead of leaving it on
    // another row.
    tipCell_ = index;
    titleTip_->show();
}

bool ResultsTable::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip:
            showTitleTip(static_cast<QHelpEvent*>(event)->pos());
            // Handled here in full, so the base class does not go on to show a tooltip of its own.
            return true;
        case QEvent::Leave:
            hideTitleTipOffItsCell();
            break;
        case QEvent::MouseButtonPress:
        // Scrolling moves the cell away from under the tip, so it is hidden before the base class
        // acts on the event.
        case QEvent::Wheel:
            titleTip_->hide();
            break;
        case QEvent::MouseMove:
            // Moving within the tip's own cell keeps it up; only another cell, or none, hides it.
            if (titleTip_->isVisible() && indexAt(static_cast<QMouseEvent*>(event)->pos()) != tipCell_)
                titleTip_->hide();
            break;
        default:
            break;
    }
    return QTableView::viewportEvent(event);
}

bool ResultsTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == titleTip_ && event->type() == QEvent::Leave)
        hideTitleTipOffItsCell();
    // The event is only watched, and still goes on to the tip.
    return QTableView::eventFilter(watched, event);
}

void ResultsTable::hideTitleTipOffItsCell() {
    // Where the window system cannot pass the pointer through, the tip appearing under it counts as
    // leaving the table, though the pointer still rests on the cell.
    const QRect cell = visualRect(tipCell_);
    if (!tipCell_.isValid() ||
        !QRect(viewport()->mapToGlobal(cell.topLeft()), cell.size()).contains(QCursor::pos()))
        titleTip_->hide();
}

}  // namespace quorvel
