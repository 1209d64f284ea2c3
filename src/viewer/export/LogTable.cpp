#include "viewer/export/LogTable.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <numeric>

namespace viewer {

QStringList LogTable::header()
{
    return {QString(), QStringLiteral("Anrufer"), QStringLiteral("An"), QStringLiteral("Zeit"), QStringLiteral("Status")};
}

QString LogTable::cellText(int row, int column) const
{
    return LogCellText(rows[size_t(row)], column);
}

QString LogCellText(const LogRow &r, int column)
{
    switch (column) {
    case LogTable::ServiceColumn: return r.hint;
    case LogTable::CallerColumn: return QString(r.caller).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    case LogTable::CalledColumn: return r.to;
    case LogTable::TimeColumn: return r.time;
    case LogTable::StatusColumn: return r.status;
    default: return QString();
    }
}

int LogTable::columnWidth(int column)
{
    // The picture column is 37 pixels in the grid; as text it needs room for
    // the longest service text.
    static const int widths[ColumnCount] = {190, 162, 116, 80, 181};
    return column >= 0 && column < ColumnCount ? widths[column] : 64;
}

LogTable buildLogTable(const std::vector<CallLogRecord> &items, const QDate &date)
{
    LogTable table;
    table.date = date;
    table.rows.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        table.rows.push_back(LogRowOf(items[i], int(i)));
    SortNewestFirst(table.rows);
    return table;
}

DayFileRows::DayFileRows(const QString &path, const QDate &date)
    : reader_(std::make_shared<CallLogReader>(path)), date_(date)
{
    const qint64 count = reader_->recordCount();
    // The sort key as the grid's: a damaged time counts as 0.
    std::vector<double> times(size_t(count), 0.0);
    for (qint64 i = 0; i < count; ++i) {
        const platform::SerialDateTime t = reader_->callTime(i);
        times[size_t(i)] = platform::IsValidDays(t) ? t : 0;
    }
    order_.resize(size_t(count));
    std::iota(order_.begin(), order_.end(), 0u);
    // Newest first, equal times in file order, as SortNewestFirst; without
    // the extra buffer of a stable sort.
    std::sort(order_.begin(), order_.end(), [&times](quint32 a, quint32 b) {
        return times[a] != times[b] ? times[a] > times[b] : a < b;
    });
}

DayFileRows::DayFileRows(const ShownLogRows &shown, const QDate &date) : reader_(shown.file), date_(date), held_(shown.held)
{
    order_.reserve(shown.order.size());
    for (const quint32 r : shown.order) {
        if (r & ShownLogRows::kHeldRow) {
            const LogRow &row = held_[r & ~ShownLogRows::kHeldRow];
            if (row.record < 0 && row.time.isEmpty() && row.caller.isEmpty())
                continue; // the grid's empty row
        } else if (!reader_) {
            throw platform::EReadError(QStringLiteral("Lesefehler: Satz %1 fehlt.").arg(r));
        }
        order_.push_back(r);
    }
}

LogRow DayFileRows::row(qsizetype index)
{
    if (batchFirst_ < 0 || index < batchFirst_ || index >= batchFirst_ + qsizetype(batch_.size()))
        readBatch(index);
    return batch_[size_t(index - batchFirst_)];
}

void DayFileRows::readBatch(qsizetype first)
{
    // The next rows' records sorted by place, each run of neighbours read
    // at once: one read for a file in time order, one per call at worst,
    // never a block per call.
    constexpr qsizetype kBatch = 4096;
    const qsizetype count = std::min(kBatch, qsizetype(order_.size()) - first);
    std::vector<std::pair<quint32, qsizetype>> wanted; // record, slot
    wanted.reserve(size_t(count));
    batchFirst_ = -1;
    batch_.assign(size_t(count), LogRow());
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 r = order_[size_t(first + i)];
        if (r & ShownLogRows::kHeldRow)
            batch_[size_t(i)] = held_[r & ~ShownLogRows::kHeldRow];
        else
            wanted.emplace_back(r, i);
    }
    std::sort(wanted.begin(), wanted.end());
    QByteArray buffer;
    for (size_t i = 0; i < wanted.size();) {
        size_t end = i + 1;
        while (end < wanted.size() && wanted[end].first == wanted[end - 1].first + 1)
            ++end;
        const quint32 start = wanted[i].first;
        buffer.resize(qsizetype(end - i) * CallLogRecord::kSize);
        reader_->read(start, qint64(end - i), buffer.data());
        for (size_t k = i; k < end; ++k)
            batch_[size_t(wanted[k].second)] = LogRowOf(
                CallLogRecord::decode(buffer.constData() + qsizetype(k - i) * CallLogRecord::kSize), int(wanted[k].first));
        i = end;
    }
    batchFirst_ = first;
}

LogTable shownLogTable(const std::vector<LogRow> &rows, const QDate &date)
{
    LogTable table;
    table.date = date;
    for (const LogRow &row : rows)
        if (row.record >= 0 || !row.time.isEmpty() || !row.caller.isEmpty())
            table.rows.push_back(row);
    return table;
}

} // namespace viewer
