/*
 * Holds the rows of one search with its own copy of their texts, and answers the view's questions
 * by role. setRows() turns each row's string views from the caller's memory to a single buffer,
 * which must then stay unchanged until the next reset. The setters for header and key mark tell
 * the view just which part to ask for again.
 */
#include "ui/results_table_model.h"

#include <QColor>

#include "ui/qt_text.h"

namespace quorvel {

namespace {

QColor rgb(std::uint32_t value) {
    // Red is in bits 16 to 23, green in 8 to 15 and blue in the lowest eight: 0xFF8000 gives 255,
    // 128, 0. The top byte is ignored.
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

}  // namespace

ResultsTableModel::ResultsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsTableModel::setRows(std::vector<SearchRow> rows) {
    // The old rows point into the buffer cleared below, so the view must not read between here and
    // the end of the reset.
    beginResetModel();
    // Rows of one brand in a row share one copy of its text.
    std::size_t units = 0;
    const char16_t* previous = nullptr;
    for (const SearchRow& row : rows) {
        // Brands are compared by address, not by content, and only with the row before. This count
        // must follow the same rule as the copying loop, or the reserve could fall short.
        units +=
            row.typeName.size() + row.model.size() + (row.brand.data() == previous ? 0 : row.brand.size());
        previous = row.brand.data();
    }
    names_.clear();
    // Reserved whole, so the views below never move.
    names_.reserve(units);
    previous = nullptr;
    std::u16string_view brand;
    for (SearchRow& row : rows) {
        if (row.brand.data() != previous) {
            // Remembers the source address before the row's view is replaced below; the next row
            // still holds the source address and is compared with it.
            previous = row.brand.data();
            const std::size_t start = names_.size();
            names_.append(row.brand);
            brand = std::u16string_view(names_).substr(start, row.brand.size());
        }
        // The offsets are taken before each append. For type "TV", brand "Abc" and model "X1" the
        // brand lies at 0, the type at 3 and the model at 5; a next row of the same brand puts its
        // type at 7.
        const std::size_t type = names_.size();
        names_.append(row.typeName);
        const std::size_t model = names_.size();
        names_.append(row.model);
        row.typeName = std::u16string_view(names_).substr(type, row.typeName.size());
        row.brand = brand;
        row.model = std::u16string_view(names_).substr(model, row.model.size());
    }
    rows_ = std::move(rows);
    endResetModel();
}

void ResultsTableModel::setHeaderTexts(const std::array<QString, kColumnCount>& texts) {
    headers_ = texts;
    // The row-number column stays without a heading whatever the caller passes.
    headers_[kRowNumber].clear();
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void ResultsTableModel::setHeaderFonts(const std::array<QFont, kColumnCount>& fonts) {
    headerFonts_ = fonts;
    headerFontsSet_ = true;
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void ResultsTableModel::setKeyMapMark(const QPixmap& mark) {
    keyMapMark_ = mark;
    // Without rows the last index would be row -1, so nothing is announced.
    if (!rows_.empty())
        emit dataChanged(index(0, kKeys), index(rowCount() - 1, kKeys), {Qt::DecorationRole});
}

std::optional<std::uint32_t> ResultsTableModel::modelAt(int row) const {
    if (const SearchRow* found = rowAt(row))
        return found->modelId;
    return std::nullopt;
}

// The pointer and the texts it leads to are valid only until the next setRows().
const SearchRow* ResultsTableModel::rowAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

int ResultsTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString ResultsTableModel::text(const SearchRow& row, int column) const {
    switch (column) {
        case kRowNumber:
            return QString::number(row.row);
        case kType:
            return toQString(row.typeName);
        case kBrand:
            return toQString(row.brand);
        case kModel:
            return toQString(row.model);
        case kCode:
            return QString::number(row.code);
        default:
            return {};
    }
}

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const {
    const SearchRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
        case Qt::DisplayRole:
            // The Keys column answers with no text, only with its mark under the decoration role.
            return index.column() == kKeys ? QVariant() : QVariant(text(*row, index.column()));
        case Qt::BackgroundRole:
            return rgb(row->background);
        case Qt::ForegroundRole:
            return rgb(row->textColour);
        case Qt::DecorationRole:
            if (index.column() == kKeys && row->hasKeyAssignment && !keyMapMark_.isNull())
                return keyMapMark_;
            return {};
        default:
            return {};
    }
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return headers_[static_cast<std::size_t>(section)];
    // Until fonts are set no font is returned, and the header uses its own.
    if (role == Qt::FontRole && headerFontsSet_)
        return headerFonts_[static_cast<std::size_t>(section)];
    return {};
}

Qt::ItemFlags ResultsTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace quorvel
