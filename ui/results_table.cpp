#include "ui/results_table.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <array>

#include "ui/results_table_model.h"

namespace quorvel {

namespace {

constexpr std::array<int, ResultsTableModel::kColumnCount> kColumnWidths{32, 64, 166, 206, 34, 40};
constexpr int kRowHeight = 17;
// The space the view's delegate leaves on each side of a cell's text.
constexpr int kTextMargin = 4;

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
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);

    titleTip_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    titleTip_->setAutoFillBackground(true);
    QPalette palette = titleTip_->palette();
    palette.setColor(QPalette::Window, kTitleTipBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    titleTip_->setPalette(palette);
    titleTip_->setMargin(1);
    titleTip_->hide();

    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit cellClicked(index.row(), index.column()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit cellDoubleClicked(index.row(), index.column()); });
}

ResultsTable::~ResultsTable() = default;

void ResultsTable::setResults(ResultsTableModel* model) {
    setModel(model);
    connect(model, &QAbstractItemModel::modelReset, titleTip_, &QWidget::hide);
    for (int column = 0; column < ResultsTableModel::kColumnCount; ++column)
        setColumnWidth(column, kColumnWidths[static_cast<std::size_t>(column)]);
}

QString ResultsTable::titleTipText() const {
    return titleTip_->isVisible() ? titleTip_->text() : QString();
}

void ResultsTable::showTitleTip(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    const QRect cell = visualRect(index);
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text) + 2 * kTextMargin <= cell.width()) {
        titleTip_->hide();
        return;
    }
    titleTip_->setFont(font());
    titleTip_->setText(text);
    titleTip_->adjustSize();
    titleTip_->resize(titleTip_->width(), std::max(titleTip_->height(), cell.height()));
    titleTip_->move(viewport()->mapToGlobal(cell.topLeft()));
    tipCell_ = index;
    titleTip_->show();
}

bool ResultsTable::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip:
            showTitleTip(static_cast<QHelpEvent*>(event)->pos());
            return true;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            titleTip_->hide();
            break;
        case QEvent::MouseMove:
            if (titleTip_->isVisible() && indexAt(static_cast<QMouseEvent*>(event)->pos()) != tipCell_)
                titleTip_->hide();
            break;
        default:
            break;
    }
    return QTableView::viewportEvent(event);
}

}  // namespace quorvel
