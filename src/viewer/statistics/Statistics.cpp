/*
 * Turns per-day summaries into statistics for a date range and grouping, and renders the result as
 * a table, aligned text or CSV. ComputeStatistics lays out empty period rows and walks each bucket
 * of the in-range days once. It adds every bucket to the totals, the weekday-by-hour grid, its
 * period or hour row and a per-caller row, then sorts the callers. StatisticsTable sets the column
 * order that both StatisticsText and StatisticsCsv print.
 */
#include "viewer/statistics/Statistics.h"

#include "viewer/export/TextExports.h"

#include <QHash>
#include <algorithm>

namespace viewer {
namespace {

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Sunday steps back 6 days and a Monday
// stays put.
QDate mondayOf(const QDate &day) { return day.addDays(1 - day.dayOfWeek()); }
QDate firstOfMonth(const QDate &day) { return QDate(day.year(), day.month(), 1); }

QString hourLabel(int hour) { return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')); }

// The empty rows of the period, and for each day the index of its row.
std::vector<StatisticsRow> periodRows(const StatisticsQuery &q)
{
    std::vector<StatisticsRow> rows;
    switch (q.grouping) {
    case StatisticsGrouping::Day:
        for (QDate d = q.from; d <= q.to; d = d.addDays(1))
            rows.push_back({d.toString(QStringLiteral("dd.MM.yyyy")), d, QDate(), -1, QString(), {}});
        break;
    case StatisticsGrouping::Week:
        // Weeks and months start on or before from, so the first row still covers from when it
        // falls mid-week or mid-month.
        for (QDate d = mondayOf(q.from); d <= q.to; d = d.addDays(7))
            rows.push_back({WeekLabel(d), d, QDate(), -1, QString(), {}});
        break;
    case StatisticsGrouping::Month:
        for (QDate d = firstOfMonth(q.from); d <= q.to; d = d.addMonths(1))
            rows.push_back({d.toString(QStringLiteral("MM.yyyy")), d, QDate(), -1, QString(), {}});
        break;
    case StatisticsGrouping::Hour:
        for (int h = 0; h < 24; ++h)
            rows.push_back({hourLabel(h), QDate(), QDate(), h, QString(), {}});
        break;
    case StatisticsGrouping::Caller: break;
    }
    return rows;
}

// This must number rows the way periodRows lays them out. For months, with from in month 11 and a
// day in month 2 of the next year, 12 + 2 - 11 = 3, which is the fourth row.
size_t periodIndex(const StatisticsQuery &q, const QDate &day)
{
    switch (q.grouping) {
    case StatisticsGrouping::Day: return size_t(q.from.daysTo(day));
    case StatisticsGrouping::Week: return size_t(mondayOf(q.from).daysTo(mondayOf(day)) / 7);
    case StatisticsGrouping::Month:
        return size_t((day.year() - q.from.year()) * 12 + day.month() - q.from.month());
    default: return 0;
    }
}

QString firstColumn(StatisticsGrouping grouping)
{
    switch (grouping) {
    case StatisticsGrouping::Hour: return QStringLiteral("Stunde");
    case StatisticsGrouping::Caller: return QStringLiteral("Anrufer");
    default: return QStringLiteral("Zeitraum");
    }
}

QStringList countCells(const OutcomeCounts &counts)
{
    QStringList cells;
    // Counts follow the CallOutcome order and then the total, matching the header columns.
    for (int c : counts.calls)
        cells << QString::number(c);
    cells << QString::number(counts.total());
    return cells;
}

bool moreCalls(const StatisticsRow &a, const StatisticsRow &b)
{
    if (a.counts.total() != b.counts.total())
        return a.counts.total() > b.counts.total();
    // Equal totals fall back to the caller text, so the order does not depend on input order.
    return a.caller < b.caller;
}

} // namespace

std::optional<StatisticsGrouping> GroupingFromName(const QString &name)
{
    static const std::pair<const char *, StatisticsGrouping> kNames[] = {
        {"day", StatisticsGrouping::Day},   {"week", StatisticsGrouping::Week},
        {"month", StatisticsGrouping::Month}, {"hour", StatisticsGrouping::Hour},
        {"caller", StatisticsGrouping::Caller}};
    for (const auto &[text, grouping] : kNames)
        if (name == QLatin1String(text))
            return grouping;
    return std::nullopt;
}

DateRange PeriodRange(StatisticsPeriod period, const QDate &today)
{
    switch (period) {
    case StatisticsPeriod::ThisWeek: return {mondayOf(today), mondayOf(today).addDays(6)};
    case StatisticsPeriod::ThisMonth: return {firstOfMonth(today), firstOfMonth(today).addMonths(1).addDays(-1)};
    case StatisticsPeriod::ThisYear: return {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    // Runs from eleven months before the first of this month through today: twelve calendar
    // months, with the current one partial.
    case StatisticsPeriod::Last12Months: return {firstOfMonth(today).addMonths(-11), today};
    case StatisticsPeriod::ChosenRange: break;
    }
    return {};
}

StatisticsGrouping DefaultGrouping(const DateRange &range)
{
    // Spans longer than 62 days switch to months, so any two consecutive full months are still
    // listed by day.
    return range.from.daysTo(range.to) > 62 ? StatisticsGrouping::Month : StatisticsGrouping::Day;
}

QString WeekLabel(const QDate &monday)
{
    int year = 0;
    // weekNumber gives the ISO week with its own year, so a Monday late in December can be week 01
    // of the next year.
    const int week = monday.weekNumber(&year);
    return QStringLiteral("KW %1/%2").arg(week, 2, 10, QLatin1Char('0')).arg(year);
}

StatisticsResult ComputeStatistics(const StatisticsQuery &query, const std::vector<const DaySummary *> &days,
                                   const StringPool &strings)
{
    StatisticsResult result;
    result.query = query;
    if (!query.from.isValid() || !query.to.isValid() || query.from > query.to)
        return result;
    result.rows = periodRows(query);

    // Callers by pool id: an index per id seen, so no text is hashed per call.
    std::vector<int> callerRow(size_t(strings.size()), -1);
    std::vector<StatisticsRow> callers;
    std::vector<bool> msnSeen(size_t(strings.size()), false);
    OutcomeCounts otherCallers; // of days with more callers than they keep apart
    qint64 msnFilter = -1;
    // msnFilter is -1 when there is no filter; otherwise it is the pool id of the number, or -2
    // when the pool lacks that text.
    if (!query.msn.isEmpty()) {
        msnFilter = -2; // a number the period never saw matches nothing
        for (qsizetype id = 0; id < strings.size(); ++id)
            if (strings.text(quint32(id)) == query.msn)
                msnFilter = id;
    }

    for (const DaySummary *day : days) {
        // Null summaries and days outside the range are skipped; the days need not arrive in
        // order.
        if (!day || day->day < query.from || day->day > query.to)
            continue;
        ++result.daysWithLog;
        result.damagedRecords += day->damagedRecords;
        if (day->capped)
            ++result.cappedDays;
        const int weekday = day->day.dayOfWeek() - 1;
        const bool byPeriod = query.grouping == StatisticsGrouping::Day || query.grouping == StatisticsGrouping::Week
            || query.grouping == StatisticsGrouping::Month;
        // The day always maps to an existing row, because it lies between from and to and the rows
        // cover that whole span.
        StatisticsRow *periodRow = byPeriod ? &result.rows[periodIndex(query, day->day)] : nullptr;
        for (const CallBucket &b : day->buckets) {
            // Numbers are marked before the filter applies, so the list of numbers stays complete
            // while one is selected.
            msnSeen[b.msn] = true;
            if (msnFilter != -1 && qint64(b.msn) != msnFilter)
                continue;
            const auto outcome = CallOutcome(b.outcome);
            const int calls = int(b.calls);
            result.totals.add(outcome, calls);
            result.heat[size_t(weekday)][b.hour] += calls;
            if (periodRow) {
                periodRow->counts.add(outcome, calls);
                if (!periodRow->firstDayWithCalls.isValid() || day->day < periodRow->firstDayWithCalls)
                    periodRow->firstDayWithCalls = day->day;
            }
            else if (query.grouping == StatisticsGrouping::Hour)
                result.rows[b.hour].counts.add(outcome, calls);
            // Calls beyond a day's caller limit count in the totals and rows, but under no named
            // caller.
            if (b.caller == kOtherCallers) {
                otherCallers.add(outcome, calls);
                continue;
            }
            int &row = callerRow[b.caller];
            if (row < 0) {
                row = int(callers.size());
                const QString &name = strings.text(b.caller);
                callers.push_back({name, QDate(), QDate(), -1, name, {}});
            }
            callers[size_t(row)].counts.add(outcome, calls);
        }
    }
    // Empty numbers are left out, and the rest are sorted.
    for (size_t id = 0; id < msnSeen.size(); ++id)
        if (msnSeen[id] && !strings.text(quint32(id)).isEmpty())
            result.msns << strings.text(quint32(id));
    result.msns.sort();

    std::sort(callers.begin(), callers.end(), moreCalls);
    // A negative topCallers counts as zero, and asking for more callers than exist returns all of
    // them.
    result.topCallers.assign(callers.begin(), callers.begin() + std::min<qsizetype>(qsizetype(callers.size()),
                                                                                      std::max(0, query.topCallers)));
    if (query.grouping == StatisticsGrouping::Caller) {
        result.rows = std::move(callers);
        // Last, so the rows still add up to the sum; no caller to open.
        if (otherCallers.total() > 0)
            result.rows.push_back(
                {QString::fromUtf8(kOtherCallersText), QDate(), QDate(), -1, QString(), otherCallers});
    }
    return result;
}

std::vector<QStringList> StatisticsTable(const StatisticsResult &result)
{
    QStringList header{firstColumn(result.query.grouping)};
    for (int o = 0; o < kOutcomeCount; ++o)
        header << OutcomeText(CallOutcome(o));
    header << QStringLiteral("gesamt");
    std::vector<QStringList> table{header};
    for (const StatisticsRow &row : result.rows)
        table.push_back(QStringList{row.label} + countCells(row.counts));
    table.push_back(QStringList{QStringLiteral("Summe")} + countCells(result.totals));
    return table;
}

QByteArray StatisticsText(const StatisticsResult &result)
{
    const auto table = StatisticsTable(result);
    // Each column is as wide as its longest cell, with the header and the Summe row included.
    std::vector<qsizetype> widths(size_t(table.front().size()), 0);
    for (const QStringList &row : table)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], row[c].size());
    QString out;
    for (const QStringList &row : table) {
        QString line = row[0].leftJustified(widths[0]);
        // Counts right-aligned under their headings.
        for (qsizetype c = 1; c < row.size(); ++c)
            line += QLatin1String("  ") + row[c].rightJustified(widths[size_t(c)]);
        out += line + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray StatisticsCsv(const StatisticsResult &result) { return csvRows(StatisticsTable(result)); }

} // namespace viewer
