/*
 * Presents journal rows as the LogGridModel's columns plus a desk column at index LogColumnCount.
 * Every other cell and header goes to an inner LogGridModel, while desk names are kept in a
 * parallel list indexed by row.
 */
#include "viewer/log/JournalGridModel.h"

namespace viewer {

// The count comes from desks_, which setRows keeps the same length as the inner model's rows.
int JournalGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(desks_.size()); }

int JournalGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : LogColumnCount + 1; }

QVariant JournalGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= desks_.size())
        return {};
    if (index.column() == kDeskColumn)
        return role == Qt::DisplayRole ? QVariant(desks_[index.row()]) : QVariant();
    // Columns other than the desk column are passed on by row and column to the inner model.
    return cells_.data(cells_.index(index.row(), index.column()), role);
}

QVariant JournalGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == kDeskColumn)
        return role == Qt::DisplayRole ? QVariant(QString::fromUtf8(kDeskColumnText)) : QVariant();
    return cells_.headerData(section, orientation, role);
}

void JournalGridModel::setRows(std::vector<JournalRow> rows)
{
    // One reset surrounds both updates, so views never see desks_ and the inner rows at different
    // lengths.
    beginResetModel();
    std::vector<LogRow> cells;
    cells.reserve(rows.size());
    desks_.clear();
    for (JournalRow &r : rows) {
        cells.push_back(std::move(r.row));
        desks_ << r.desk;
    }
    cells_.setRows(std::move(cells));
    endResetModel();
}

} // namespace viewer
