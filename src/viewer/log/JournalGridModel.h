#pragma once
// The log grid's table for the office's calls: the six columns of a desk's
// day plus "Platz", the desk that took the call.
#include "viewer/log/JournalRows.h"
#include "viewer/log/LogGridModel.h"

#include <QAbstractTableModel>

namespace viewer {

class JournalGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kDeskColumn = LogColumnCount;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRows(std::vector<JournalRow> rows);
    std::vector<LogRow> rows() const { return cells_.rows(); }
    LogRow row(int row) const { return cells_.row(row); }
    const QStringList &desks() const { return desks_; }

private:
    LogGridModel cells_; // the six columns, as a desk's day shows them
    QStringList desks_;
};

} // namespace viewer
