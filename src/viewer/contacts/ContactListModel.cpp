/*
 * Serves contact rows to a table view from one of two sources: a live DatabaseQuery read in place,
 * or a row vector the model owns. setQuery and setRows choose the source. Optional grouping by one
 * field builds groups_, each holding source row indices, and flattens them into entries_, the
 * visible row list of headers plus the member rows of open groups. While grouped, column 0 holds
 * the node marker and fieldOfColumn shifts the remaining columns around the grouped field. Sorting
 * rows inside groups happens here, and setOpen inserts or removes only the rows of one group.
 */
#include "viewer/contacts/ContactListModel.h"

#include "shared/ServiceTexts.h"
#include "shared/Dataset.h"
#include "shared/GermanCollation.h"

#include <QHash>
#include <algorithm>

namespace viewer {

namespace {

// Array positions are the field numbers, with id last; its empty header makes the id column
// untitled.
const char *const kFieldNames[ContactListFieldCount] = {"contbez", "str", "plz", "ort", "katbez", "id"};
const char *const kHeaders[ContactListFieldCount] = {"Kontakt", "Straße", "PLZ", "Ort", "Kategorie", ""};

} // namespace

QString ContactListFieldName(int field)
{
    return field >= 0 && field < ContactListFieldCount ? QString::fromLatin1(kFieldNames[field]) : QString();
}

int ContactListFieldOf(const QString &name)
{
    // Case-insensitive, so "ORT" gives the same field as "ort"; unknown names give -1.
    for (int i = 0; i < ContactListFieldCount; ++i)
        if (name.compare(QLatin1String(kFieldNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

ContactListModel::ContactListModel(QObject *parent) : QAbstractTableModel(parent) {}

void ContactListModel::setQuery(const DatabaseQuery *query)
{
    beginResetModel();
    rows_.clear();
    query_ = query;
    rowCount_ = 0;
    // An inactive or null query leaves zero rows. queryColumns_ maps each field number to the
    // query's column index for that field name.
    if (query_ && query_->Active()) {
        for (int f = 0; f < ContactListFieldCount; ++f)
            queryColumns_[f] = query_->fieldIndex(QString::fromLatin1(kFieldNames[f]));
        rowCount_ = size_t(query_->RecordCount());
    }
    resetSource();
}

void ContactListModel::setRows(std::vector<ContactListRow> rows)
{
    beginResetModel();
    query_ = nullptr;
    rows_ = std::move(rows);
    rowCount_ = rows_.size();
    resetSource();
}

void ContactListModel::resetSource()
{
    // Grouping survives a change of source. groupField_ is cleared so grouped() is false during
    // endResetModel, then group() rebuilds under its own reset. Because groups are rebuilt closed,
    // every group starts closed again.
    if (grouped()) {
        const int field = groupField_;
        groupField_ = -1;
        endResetModel();
        group(field, headerPrefix_);
        return;
    }
    endResetModel();
}

QStringView ContactListModel::fieldText(int r, int field) const
{
    // Out-of-range rows give an empty view; otherwise the text comes from the owned rows or
    // straight from the query.
    if (r < 0 || size_t(r) >= rowCount_)
        return {};
    if (!query_)
        return rows_[size_t(r)].field[size_t(field)];
    return query_->Text(r, queryColumns_[field]);
}

QString ContactListModel::dataRowId(int r) const
{
    if (r < 0 || size_t(r) >= rowCount_)
        return {};
    if (!query_)
        return rows_[size_t(r)].field[FieldId];
    const QVariant v = query_->Value(r, queryColumns_[FieldId]);
    // A null id value gives an empty string rather than a converted null.
    return v.isNull() ? QString() : v.toString();
}

void ContactListModel::group(int field, const QString &headerPrefix)
{
    beginResetModel();
    groupField_ = field;
    headerPrefix_ = headerPrefix;
    groups_.clear();
    // Keys are views of the group strings stored in groups_, so each distinct value maps to its
    // group index.
    QHash<QStringView, int> index;
    index.reserve(1024);
    // Groups are made in first-seen order and rows keep source order. Example: ort values "Kiel",
    // "Bonn", "Kiel" give Kiel {0, 2} and Bonn {1}; the German sort then puts Bonn first.
    for (int r = 0; r < int(rowCount_); ++r) {
        const QStringView value = fieldText(r, field);
        auto it = index.find(value);
        if (it == index.end()) {
            groups_.push_back(Group{value.toString(), {}, false});
            it = index.insert(groups_.back().value, int(groups_.size()) - 1);
        }
        groups_[size_t(*it)].rows.push_back(r);
    }
    std::stable_sort(groups_.begin(), groups_.end(),
                     [](const Group &a, const Group &b) { return GermanCompare(a.value, b.value) < 0; });
    // The rows come sorted by label from the database; any other order is ours to make.
    if (!(fieldOfColumn(sortColumn_) == FieldContbez && sortOrder_ == Qt::AscendingOrder))
        sortGroupRows();
    rebuildEntries();
    endResetModel();
}

void ContactListModel::ungroup()
{
    beginResetModel();
    groupField_ = -1;
    groups_.clear();
    entries_.clear();
    endResetModel();
}

int ContactListModel::fieldOfColumn(int column) const
{
    if (!grouped())
        return column >= 0 && column < ContactListFieldCount ? column : -1;
    // Column 0 is the node column while grouped and has no field. Example with groupField_ 3
    // (ort): columns 1, 2, 3 show fields 0, 1, 2 and columns 4, 5 show fields 4, 5, so the grouped
    // field has no column of its own.
    if (column <= 0 || column >= ContactListFieldCount)
        return -1;
    // Columns left of the grouped field show field c - 1, the others field c.
    return column - 1 < groupField_ ? column - 1 : column;
}

int ContactListModel::columnOfField(int field) const
{
    // Returns -1 for the grouped field, which no column shows.
    for (int c = 0; c < ContactListFieldCount; ++c)
        if (fieldOfColumn(c) == field)
            return c;
    return -1;
}

void ContactListModel::rebuildEntries()
{
    // Each group contributes its header entry (row -1), followed by its member rows when it is
    // open.
    entries_.clear();
    entries_.reserve(groups_.size() + rows_.size());
    for (int g = 0; g < int(groups_.size()); ++g) {
        entries_.push_back({g, -1});
        if (groups_[size_t(g)].open)
            for (int r : groups_[size_t(g)].rows)
                entries_.push_back({g, r});
    }
}

void ContactListModel::sortGroupRows()
{
    // sortColumn_ is a view column and is mapped to a field first; the node column maps to -1 and
    // leaves the order unchanged.
    const int field = fieldOfColumn(sortColumn_);
    if (field < 0)
        return;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    for (Group &g : groups_)
        std::stable_sort(g.rows.begin(), g.rows.end(), [&](int a, int b) {
            const int c = GermanCompare(fieldText(a, field), fieldText(b, field));
            return descending ? c > 0 : c < 0;
        });
}

bool ContactListModel::isHeader(int row) const
{
    // Header entries are the ones whose row is negative.
    return grouped() && row >= 0 && row < int(entries_.size()) && entries_[size_t(row)].row < 0;
}

QString ContactListModel::idAt(int row) const
{
    if (row < 0)
        return {};
    if (!grouped())
        return dataRowId(row);
    // Header rows and rows past the end have no id.
    if (row >= int(entries_.size()) || entries_[size_t(row)].row < 0)
        return {};
    return dataRowId(entries_[size_t(row)].row);
}

QString ContactListModel::headerText(int row) const
{
    return isHeader(row) ? groups_[size_t(entries_[size_t(row)].group)].value : QString();
}

bool ContactListModel::isOpen(int row) const
{
    return isHeader(row) && groups_[size_t(entries_[size_t(row)].group)].open;
}

void ContactListModel::setOpen(int row, bool open)
{
    if (!isHeader(row))
        return;
    Group &g = groups_[size_t(entries_[size_t(row)].group)];
    // When the state is unchanged or the group has no rows, no rows move and only the header
    // repaints.
    if (g.open == open || g.rows.empty()) {
        g.open = open;
        emit dataChanged(index(row, 0), index(row, 0));
        return;
    }
    g.open = open;
    const int n = int(g.rows.size());
    if (open) {
        // Example: a header at row 4 with 3 members inserts rows 5 to 7.
        beginInsertRows({}, row + 1, row + n);
        std::vector<Entry> add;
        add.reserve(size_t(n));
        for (int r : g.rows)
            add.push_back({entries_[size_t(row)].group, r});
        entries_.insert(entries_.begin() + row + 1, add.begin(), add.end());
        endInsertRows();
    } else {
        beginRemoveRows({}, row + 1, row + n);
        entries_.erase(entries_.begin() + row + 1, entries_.begin() + row + 1 + n);
        endRemoveRows();
    }
    emit dataChanged(index(row, 0), index(row, 0));
}

void ContactListModel::openAll()
{
    beginResetModel();
    for (Group &g : groups_)
        g.open = true;
    rebuildEntries();
    endResetModel();
}

void ContactListModel::closeAll()
{
    beginResetModel();
    for (Group &g : groups_)
        g.open = false;
    rebuildEntries();
    endResetModel();
}

QStringList ContactListModel::openHeaders() const
{
    QStringList out;
    for (const Group &g : groups_)
        if (g.open)
            out << g.value;
    return out;
}

void ContactListModel::openHeaders(const QStringList &texts)
{
    // An empty list returns early and skips the model reset.
    if (texts.isEmpty())
        return;
    beginResetModel();
    for (Group &g : groups_)
        if (texts.contains(g.value))
            g.open = true;
    rebuildEntries();
    endResetModel();
}

int ContactListModel::headerOf(int row) const
{
    if (!grouped() || row < 0 || row >= int(entries_.size()))
        return -1;
    const int group = entries_[size_t(row)].group;
    // A group's entries are contiguous and begin at its header, so walking upward finds the
    // header. A header row returns itself.
    for (int r = row; r >= 0; --r)
        if (entries_[size_t(r)].row < 0 && entries_[size_t(r)].group == group)
            return r;
    return -1;
}

void ContactListModel::sortGrouped(int column, Qt::SortOrder order)
{
    // Column and order are kept even while ungrouped, so a later group() applies them.
    sortColumn_ = column;
    sortOrder_ = order;
    if (!grouped())
        return;
    beginResetModel();
    sortGroupRows();
    rebuildEntries();
    endResetModel();
}

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return grouped() ? int(entries_.size()) : int(rowCount_);
}

int ContactListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ContactListFieldCount;
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    if (grouped()) {
        if (row >= int(entries_.size()))
            return {};
        const Entry &e = entries_[size_t(row)];
        if (role == NodeRole && column == 0)
            return e.row < 0 ? (groups_[size_t(e.group)].open ? 2 : 1) : 3;
        if (e.row < 0) {
            // Header text appears only in column 1.
            if (column != 1)
                return {};
            const QString &text = groups_[size_t(e.group)].value;
            if (role == Qt::DisplayRole)
                return text;
            if (role == MiniHtmlRole)
                return QStringLiteral("<B>") + HtmlQuote(headerPrefix_ + text) + QStringLiteral("</B>");
            return {};
        }
        const int field = fieldOfColumn(column);
        if (role == Qt::DisplayRole && field >= 0)
            return field == FieldId ? dataRowId(e.row) : fieldText(e.row, field).toString();
        return {};
    }
    // Ungrouped, the column is the field number, and FieldId reads the id through dataRowId.
    if (role == Qt::DisplayRole && size_t(row) < rowCount_)
        return column == FieldId ? dataRowId(row) : fieldText(row, column).toString();
    return {};
}

QVariant ContactListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int field = fieldOfColumn(section);
    // While grouped, the node column (field -1) gets an empty header.
    return field >= 0 ? QString::fromUtf8(kHeaders[field]) : QString();
}

} // namespace viewer
