/*
 * Serves the log grid's rows from two sources: calls read on demand from a day's file through a
 * shared CallLogReader, and rows held in memory. Each shown row is an Entry whose source is a file
 * record or, with the Held flag, an index into held_. setFile and setRows replace all entries,
 * while insertRows and setLastRow turn the tail into held rows. decoded() resolves an entry to a
 * LogRow through a direct-mapped cache that data(), row(), rows() and columnText use. sort()
 * reorders only the entries and remaps persistent indexes.
 */
#include "viewer/log/LogGridModel.h"

#include "viewer/log/ViewerImages.h"

#include <QCollator>
#include <QHash>
#include <algorithm>
#include <numeric>

namespace viewer {

LogGridModel::LogGridModel(QObject *parent) : QAbstractTableModel(parent) {}

LogGridModel::~LogGridModel() = default;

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

int LogGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

int LogGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : LogColumnCount; }

// Held rows take their flags from the row's texts: a carriage return in the caller means two
// lines, and an empty time text means NoTime. The row's callTime becomes the sort key.
LogGridModel::Entry LogGridModel::entryOf(const LogRow &row, quint32 heldIndex)
{
    Entry e;
    e.time = row.callTime;
    e.source = heldIndex;
    e.flags = Held | (row.caller.contains(u'\r') ? TwoLines : 0) | (row.time.isEmpty() ? NoTime : 0);
    return e;
}

const LogRow &LogGridModel::decoded(const Entry &e) const
{
    if (e.flags & Held)
        return held_[e.source];
    if (cache_.empty())
        cache_.resize(kCachedRows);
    // Direct-mapped: record 1030 goes to slot 1030 % 512 = 6, shared with records 6 and 518. A
    // miss overwrites the slot, so the returned reference holds only until the next decode into
    // that slot, and callers copy from it at once.
    CacheSlot &slot = cache_[e.source % kCachedRows];
    if (slot.source != qint64(e.source)) {
        try {
            char record[CallLogRecord::kSize];
            reader_->read(e.source, 1, record);
            slot.row = LogRowOf(CallLogRecord::decode(record), int(e.source));
            slot.source = e.source;
            ++decoded_;
        } catch (const std::exception &) {
            // The file lost the record meanwhile: the row shows empty.
            slot.source = -1;
            return unreadable_;
        }
    }
    return slot.row;
}

QVariant LogGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const Entry &e = entries_[size_t(index.row())];
    // The time cell comes from the entry: EnsureEmptyRow reads it for every row.
    if (role == Qt::DisplayRole && index.column() == ColTime && !(e.flags & Held))
        return (e.flags & NoTime) ? QString() : TimeCellText(e.time);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColCaller: {
            // The stored line break is a carriage return; the view breaks on \n.
            QString t = decoded(e).caller;
            return t.replace(u'\r', u'\n');
        }
        case ColTo: return decoded(e).to;
        case ColTime: return decoded(e).time;
        case ColStatus: return decoded(e).status;
        default: return {};
        }
    case Qt::DecorationRole:
        // Rows without a call time, such as the empty row that insertRows appends, show no
        // picture.
        if (index.column() == ColImage && !(e.flags & NoTime))
            return LogImage(decoded(e).image);
        return {};
    case Qt::ToolTipRole:
        // Only the comment-marker column has a tooltip, and only when the service text is not
        // empty.
        if (index.column() == ColHint) {
            const QString &hint = decoded(e).hint;
            if (!hint.isEmpty())
                return hint;
        }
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

QString LogGridModel::columnText(const Entry &e, int column) const
{
    const LogRow &r = decoded(e);
    switch (column) {
    case ColTo: return r.to;
    case ColStatus: return r.status;
    case ColHint: return r.hint;
    default: return r.caller;
    }
}

void LogGridModel::sort(int column, Qt::SortOrder order)
{
    // The indexes saved here are moved to their rows' new places through changePersistentIndexList
    // before layoutChanged.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Keys other than the time are read once, each row's as a small rank:
    // the picture's number, or a text's place among the column's texts.
    std::vector<quint32> keys;
    // The time column sorts on the entries' stored times and needs no decoding.
    if (column != ColTime) {
        keys.resize(entries_.size());
        QHash<QString, quint32> textIds;
        std::vector<QString> texts;
        // Each distinct text gets the next id in order of first appearance; below, the ids are
        // replaced by collated ranks.
        auto keyOf = [&](const LogRow &r) -> quint32 {
            if (column == ColImage)
                return quint32(r.image);
            QString t;
            switch (column) {
            case ColTo: t = r.to; break;
            case ColStatus: t = r.status; break;
            case ColHint: t = r.hint; break;
            default: t = r.caller; break;
            }
            auto it = textIds.constFind(t);
            if (it == textIds.constEnd()) {
                it = textIds.insert(t, quint32(texts.size()));
                texts.push_back(t);
            }
            return *it;
        };
        // The file's rows are read in file order, a block at a time.
        std::vector<std::pair<quint32, quint32>> fileRows; // record, row
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].flags & Held)
                keys[i] = keyOf(held_[entries_[i].source]);
            else
                fileRows.emplace_back(entries_[i].source, quint32(i));
        // With the records in ascending order, each block of up to 4096 rows is read as one span
        // from its first to its last record, gaps included. For 10000 records the blocks are
        // 0–4095, 4096–8191 and 8192–9999.
        std::sort(fileRows.begin(), fileRows.end());
        constexpr size_t kBlock = 4096;
        QByteArray buffer;
        for (size_t i = 0; i < fileRows.size(); i += kBlock) {
            const size_t n = std::min(kBlock, fileRows.size() - i);
            const quint32 first = fileRows[i].first;
            const quint32 last = fileRows[i + n - 1].first;
            buffer.resize(qsizetype(last - first + 1) * CallLogRecord::kSize);
            try {
                reader_->read(first, last - first + 1, buffer.data());
                for (size_t k = i; k < i + n; ++k)
                    keys[fileRows[k].second] = keyOf(LogRowOf(CallLogRecord::decode(
                        buffer.constData() + qsizetype(fileRows[k].first - first) * CallLogRecord::kSize)));
            } catch (const std::exception &) {
                // Unreadable rows sort as empty texts.
                for (size_t k = i; k < i + n; ++k)
                    keys[fileRows[k].second] = keyOf(LogRow());
            }
        }
        // Picture numbers serve as keys directly, without ranking.
        if (column != ColImage) {
            // German collation, case-insensitive and numeric: "Platz 2" sorts before "Platz 10",
            // and "müller" ranks equal to "Müller".
            QCollator collator(QLocale(QLocale::German, QLocale::Germany));
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            collator.setNumericMode(true);
            std::vector<quint32> byText(texts.size());
            std::iota(byText.begin(), byText.end(), 0u);
            std::sort(byText.begin(), byText.end(),
                      [&](quint32 a, quint32 b) { return collator.compare(texts[a], texts[b]) < 0; });
            // Texts the collator deems equal share a rank, so the sort stays stable for them.
            std::vector<quint32> rank(texts.size());
            // A text the collator deems equal to its predecessor takes that predecessor's rank.
            // For texts with ids b=0, A=1, a=2, the collated order is A, a, b and the ranks are A
            // 0, a 0, b 2.
            for (size_t i = 0; i < byText.size(); ++i)
                rank[byText[i]] = i > 0 && collator.compare(texts[byText[i - 1]], texts[byText[i]]) == 0
                                      ? rank[byText[i - 1]]
                                      : quint32(i);
            for (quint32 &k : keys)
                k = rank[k];
        }
    }
    std::vector<quint32> perm(entries_.size());
    std::iota(perm.begin(), perm.end(), 0u);
    auto less = [&](quint32 a, quint32 b) {
        if (column == ColTime)
            return entries_[a].time < entries_[b].time;
        return keys[a] < keys[b];
    };
    // The descending comparator swaps its arguments instead of reversing the result, so rows with
    // equal keys still keep their current order.
    if (order == Qt::AscendingOrder)
        std::stable_sort(perm.begin(), perm.end(), less);
    else
        std::stable_sort(perm.begin(), perm.end(), [&](quint32 a, quint32 b) { return less(b, a); });
    keys = {};
    std::vector<Entry> sorted(entries_.size());
    std::vector<int> newRowOf(entries_.size());
    for (size_t i = 0; i < perm.size(); ++i) {
        newRowOf[perm[i]] = int(i);
        sorted[i] = entries_[perm[i]];
    }
    entries_ = std::move(sorted);
    QModelIndexList after;
    // Each persistent index moves with its row; newRowOf maps an old row to its place in perm.
    for (const QModelIndex &i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool LogGridModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // Only appending at the end is accepted. Each new row is an empty held LogRow, so it carries
    // NoTime and counts among emptyTimeCells.
    if (parent.isValid() || row != int(entries_.size()) || count < 1)
        return false;
    beginInsertRows({}, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        held_.emplace_back();
        entries_.push_back(entryOf(held_.back(), quint32(held_.size() - 1)));
    }
    endInsertRows();
    return true;
}

void LogGridModel::dropCache()
{
    // Assigning an empty vector releases the 512 slots; decoded() allocates them again on its next
    // miss.
    cache_ = {};
    decoded_ = 0;
}

void LogGridModel::clear()
{
    beginResetModel();
    entries_ = {};
    held_ = {};
    reader_.reset();
    dropCache();
    endResetModel();
}

void LogGridModel::setFile(const QString &path)
{
    // The reader and all entries are built before beginResetModel, so a throw from CallLogReader
    // leaves the model showing what it showed before.
    auto reader = std::make_shared<CallLogReader>(path);
    const qint64 count = reader->recordCount();
    std::vector<Entry> entries(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        Entry &e = entries[size_t(i)];
        const platform::SerialDateTime t = reader->callTime(i);
        e.source = quint32(i);
        // An invalid time is keyed 0 with NoTime, which puts it after any positive time in the
        // descending order.
        e.time = platform::IsValidDays(t) ? t : 0;
        e.flags = (platform::IsValidDays(t) ? 0 : NoTime) | (reader->hasCallerName(i) ? TwoLines : 0);
    }
    // Newest first, equal times in file order; without the buffer of a stable sort.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Breaking ties by record number orders every pair, so std::sort gives the result a stable
        // sort would.
        return a.time != b.time ? a.time > b.time : a.source < b.source;
    });
    beginResetModel();
    entries_ = std::move(entries);
    held_ = {};
    reader_ = std::move(reader);
    dropCache();
    endResetModel();
}

void LogGridModel::setRows(std::vector<LogRow> rows)
{
    beginResetModel();
    held_ = std::move(rows);
    entries_.clear();
    entries_.reserve(held_.size());
    for (size_t i = 0; i < held_.size(); ++i)
        entries_.push_back(entryOf(held_[i], quint32(i)));
    reader_.reset();
    dropCache();
    endResetModel();
}

void LogGridModel::setLastRow(const LogRow &row)
{
    if (entries_.empty())
        return;
    // A file row written here is copied into held_ and its entry is repointed, so that row stops
    // reading the file; a held row is overwritten in place. Either way, entryOf recomputes the
    // flags and time from the new row.
    Entry &e = entries_.back();
    if (e.flags & Held) {
        held_[e.source] = row;
    } else {
        held_.push_back(row);
        e.source = quint32(held_.size() - 1);
    }
    e = entryOf(held_[e.source], e.source);
    const int r = int(entries_.size()) - 1;
    emit dataChanged(index(r, 0), index(r, LogColumnCount - 1));
}

LogRow LogGridModel::row(int row) const
{
    if (row < 0 || row >= int(entries_.size()))
        return {};
    return decoded(entries_[size_t(row)]);
}

std::vector<LogRow> LogGridModel::rows() const
{
    std::vector<LogRow> out;
    out.reserve(entries_.size());
    for (const Entry &e : entries_)
        out.push_back(decoded(e));
    return out;
}

bool LogGridModel::hasTwoLines(int row) const
{
    return row >= 0 && row < int(entries_.size()) && (entries_[size_t(row)].flags & TwoLines);
}

int LogGridModel::emptyTimeCells() const
{
    return int(std::count_if(entries_.begin(), entries_.end(), [](const Entry &e) { return e.flags & NoTime; }));
}

int LogGridModel::rowOfRecord(int record) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry &e = entries_[i];
        // This is a linear scan over all rows. Held rows match on their stored record, and file
        // rows on their position in the file.
        if ((e.flags & Held) ? held_[e.source].record == record : qint64(e.source) == record)
            return int(i);
    }
    return -1;
}

ShownLogRows LogGridModel::shownRows() const
{
    ShownLogRows shown;
    // The reader is shared, not reopened, so the export keeps reading this file after the model is
    // cleared or set to another one. held_ is copied.
    shown.file = reader_;
    shown.held = held_;
    shown.order.reserve(entries_.size());
    for (const Entry &e : entries_)
        shown.order.push_back((e.flags & Held) ? (e.source | ShownLogRows::kHeldRow) : e.source);
    return shown;
}

int LogGridModel::cachedRows() const
{
    return int(std::count_if(cache_.begin(), cache_.end(), [](const CacheSlot &s) { return s.source >= 0; }));
}

} // namespace viewer
