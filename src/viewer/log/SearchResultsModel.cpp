/*
 * Serves search hits to a one-column view as a flat list: rows are the hits in the order they were
 * appended, each shown as a two-line cell with a call-type image and a longer tooltip. clear and
 * append wrap every change in the model's reset and insert notifications, and hit gives
 * bounds-checked access to a row.
 */
#include "viewer/log/SearchResultsModel.h"

#include "viewer/log/JournalRows.h"
#include "viewer/log/ViewerImages.h"

namespace viewer {

int SearchResultsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(hits_.size()); }

int SearchResultsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QString SearchResultsModel::callerText(const SearchHit &hit)
{
    // "Name (number)" on one line; the grid's second line joins the first.
    QString caller = hit.row.caller;
    // Carriage returns become spaces, so a break inside the text cannot add a third line to the
    // two-line cell.
    return caller.replace(u'\r', u' ');
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    const SearchHit *h = hit(index.row());
    // A row outside the list gives no data for any role.
    if (!h)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Two lines fit the narrow panel: when (and where), then who.
        return h->day.toString(QStringLiteral("dd.MM.yyyy")) + u' ' + h->row.time.left(5)
               + (h->desk.isEmpty() ? QString() : QStringLiteral(" - ") + h->desk) + u'\n' + callerText(*h);
    case Qt::ToolTipRole:
        return QStringLiteral("%1 %2\n%3\nAn: %4\n%5")
                   .arg(h->day.toString(QStringLiteral("dd.MM.yyyy")), h->row.time, callerText(*h), h->row.to,
                        h->row.status)
               + (h->desk.isEmpty() ? QString()
                                    : QStringLiteral("\n%1: %2").arg(QString::fromUtf8(kDeskColumnText), h->desk));
    case Qt::DecorationRole:
        return LogImage(h->row.image);
    default:
        return {};
    }
}

QVariant SearchResultsModel::headerData(int, Qt::Orientation, int) const { return {}; }

void SearchResultsModel::clear()
{
    beginResetModel();
    hits_.clear();
    endResetModel();
}

void SearchResultsModel::append(const std::vector<SearchHit> &hits)
{
    if (hits.empty())
        return;
    const int first = int(hits_.size());
    // Views are told of exactly the new rows: with 3 hits held and 2 appended, rows 3 to 4. An
    // empty batch returns earlier because an insert whose last row comes before its first is not a
    // valid range.
    beginInsertRows({}, first, first + int(hits.size()) - 1);
    hits_.insert(hits_.end(), hits.begin(), hits.end());
    endInsertRows();
}

const SearchHit *SearchResultsModel::hit(int row) const
{
    // The pointer stays valid only until the next append or clear, since either may move the
    // vector's storage.
    return row >= 0 && row < int(hits_.size()) ? &hits_[size_t(row)] : nullptr;
}

} // namespace viewer
