#pragma once
// The table behind the log grid: one row per call in six columns.
#include "viewer/log/LogRows.h"

#include <QAbstractTableModel>
#include <vector>

namespace viewer {

class LogGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static QString headerText(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    // An empty row at the end, for EnsureEmptyRow.
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;

    void clear();
    void setRows(std::vector<LogRow> rows);
    // Writes into the last row (there must be one).
    void setLastRow(const LogRow &row);
    const std::vector<LogRow> &rows() const { return rows_; }
    // Rows whose "Zeit" cell is empty.
    int emptyTimeCells() const;
    // The row showing the call at this file position, or -1.
    int rowOfRecord(int record) const;

private:
    std::vector<LogRow> rows_;
};

} // namespace viewer
