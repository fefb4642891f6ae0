#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/code_database.h"

namespace quorvel {

// The results table's rows: one search's SearchRows, answered cell by cell as the view asks, so a refill of
// thousands of rows costs one reset. The texts a row points at in the database are copied into the model,
// so the table stays whole when the database is replaced under it (an update exchange reloads it while
// the window stays open).
class ResultsTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { kRowNumber, kType, kBrand, kModel, kCode, kKeys, kColumnCount };

    explicit ResultsTableModel(QObject* parent = nullptr);

    // Replaces every row with the rows of a search, in one reset.
    void setRows(std::vector<SearchRow> rows);
    // The texts of the header row, by column (column 0 stays empty).
    void setHeaderTexts(const std::array<QString, kColumnCount>& texts);
    // The fonts of the header texts, by column ("Keys" is bold, the others take the table's font, each
    // as fitted to its column).
    void setHeaderFonts(const std::array<QFont, kColumnCount>& fonts);
    // The mark shown in the Keys column of a model with a key-assignment document.
    void setKeyMapMark(const QPixmap& mark);

    // The model id of a table row (0 is the first result row); none beyond the filled rows.
    std::optional<std::uint32_t> modelAt(int row) const;
    const SearchRow* rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QString text(const SearchRow& row, int column) const;

    std::vector<SearchRow> rows_;
    // The type and model names of the rows, which their views point into.
    std::u16string names_;
    std::array<QString, kColumnCount> headers_;
    std::array<QFont, kColumnCount> headerFonts_;
    bool headerFontsSet_ = false;
    QPixmap keyMapMark_;
};

}  // namespace quorvel
