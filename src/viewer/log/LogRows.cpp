/*
 * Builds a grid row's texts from a decoded call record, and derives the call count and the
 * newest-first order the grid uses.
 */
#include "viewer/log/LogRows.h"

#include "shared/ServiceTexts.h"

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// "hh:nn:ss" of the fraction of the day; cheaper than a QDateTime per row.
QString TimeText(platform::SerialDateTime days)
{
    // Takes the fraction of the day in milliseconds, rounded: 1.75 gives 64800000 ms, then 64800
    // s, then "18:00:00". A value that rounds up to a full day wraps to "00:00:00".
    qint64 ms = std::llround((days - std::floor(days)) * 86400000.0);
    if (ms >= 86400000)
        ms = 0;
    const int s = int(ms / 1000);
    const char16_t text[8] = {char16_t(u'0' + s / 36000), char16_t(u'0' + s / 3600 % 10), u':',
                              char16_t(u'0' + s / 60 % 60 / 10), char16_t(u'0' + s / 60 % 10), u':',
                              char16_t(u'0' + s % 60 / 10), char16_t(u'0' + s % 10)};
    return QString(reinterpret_cast<const QChar *>(text), 8);
}

} // namespace

QString TimeCellText(platform::SerialDateTime time)
{
    return platform::IsValidDays(time) ? TimeText(time) : QString();
}

LogRow LogRowOf(const CallLogRecord &item, int record)
{
    LogRow row;
    row.record = record;
    row.hint = ServiceText(item.Service);
    row.image = ServiceImageIndex(item.Service);
    // With a stored name, the caller cell is the name, a carriage return, then the number in
    // parentheses; the grid and the print turn the return into a line break.
    row.caller = item.CallerName.isEmpty() ? item.Caller
                                           : item.CallerName + QChar(u'\r') + u'(' + item.Caller + u')';
    row.to = item.MsnName.isEmpty() ? item.CalledNumber : item.MsnName;
    // A damaged record may hold any double: it shows no time rather than a wrong one.
    row.time = TimeCellText(item.CallTime);
    row.status = item.Status;
    row.callTime = platform::IsValidDays(item.CallTime) ? item.CallTime : 0;
    return row;
}

int CountCalls(int rowCount, int emptyTimeCells)
{
    if (rowCount < 2)
        return 0;
    // For example, 10 rows with 3 empty time cells give 10 - 3 - 1 = 6 calls.
    const int count = emptyTimeCells == 0 ? rowCount - 1 : rowCount - emptyTimeCells - 1;
    return std::max(count, 0);
}

void SortNewestFirst(std::vector<LogRow> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const LogRow &a, const LogRow &b) { return a.callTime > b.callTime; });
}

} // namespace viewer
