#include "viewer/log/LogGridModel.h"

#include "viewer/log/ViewerImages.h"

#include <QCollator>
#include <algorithm>

namespace viewer {

QString LogGridModel::headerText(int column)
{
    switch (column) {
    case ColCaller: return QStringLiteral("Anrufer");
    case ColTo: return QStringLiteral("An");
    case ColTime: return QStringLiteral("Zeit");
    case ColStatus: return QStringLiteral("Status");
    default: return QString();
    }
}

int LogGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int LogGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : LogColumnCount; }

QVariant LogGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const LogRow &r = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColCaller: {
            // The stored line break is a carriage return; the view breaks on \n.
            QString t = r.caller;
            return t.replace(u'\r', u'\n');
        }
        case ColTo: return r.to;
        case ColTime: return r.time;
        case ColStatus: return r.status;
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() == ColImage && !r.time.isEmpty())
            return LogImage(r.image);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == ColHint && !r.hint.isEmpty())
            return r.hint;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant LogGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return headerText(section);
    return {};
}

void LogGridModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> order_(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i)
        order_[i] = i;
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    auto text = [column](const LogRow &r) -> const QString & {
        switch (column) {
        case ColTo: return r.to;
        case ColStatus: return r.status;
        case ColHint: return r.hint;
        default: return r.caller;
        }
    };
    auto less = [&](size_t a, size_t b) {
        const LogRow &x = rows_[a], &y = rows_[b];
        if (column == ColTime)
            return x.callTime < y.callTime;
        if (column == ColImage)
            return x.image < y.image;
        return collator.compare(text(x), text(y)) < 0;
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(order_.begin(), order_.end(), less);
    else
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return less(b, a); });
    std::vector<LogRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRowOf(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        newRowOf[order_[i]] = int(i);
        sorted.push_back(std::move(rows_[order_[i]]));
    }
    rows_ = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex &i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool LogGridModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row != int(rows_.size()) || count < 1)
        return false;
    beginInsertRows({}, row, row + count - 1);
    rows_.resize(rows_.size() + size_t(count));
    endInsertRows();
    return true;
}

void LogGridModel::clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void LogGridModel::setRows(std::vector<LogRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void LogGridModel::setLastRow(const LogRow &row)
{
    if (rows_.empty())
        return;
    rows_.back() = row;
    const int r = int(rows_.size()) - 1;
    emit dataChanged(index(r, 0), index(r, LogColumnCount - 1));
}

int LogGridModel::emptyTimeCells() const
{
    return int(std::count_if(rows_.begin(), rows_.end(), [](const LogRow &r) { return r.time.isEmpty(); }));
}

int LogGridModel::rowOfRecord(int record) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].record == record)
            return int(i);
    return -1;
}

} // namespace viewer
