#include "viewer/export/LogTable.h"

namespace viewer {

QStringList LogTable::header()
{
    return {QString(), QStringLiteral("Anrufer"), QStringLiteral("An"), QStringLiteral("Zeit"), QStringLiteral("Status")};
}

QString LogTable::cellText(int row, int column) const
{
    const LogRow &r = rows[size_t(row)];
    switch (column) {
    case ServiceColumn: return r.hint;
    case CallerColumn: return QString(r.caller).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    case CalledColumn: return r.to;
    case TimeColumn: return r.time;
    case StatusColumn: return r.status;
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
