#pragma once
// The figures of a period: calls per day, week, month, hour or caller by
// outcome, the hour-by-weekday heat map and the top callers, from the day
// summaries, optionally for one called number (MSN) only.
#include "viewer/statistics/DaySummary.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace viewer {

enum class StatisticsGrouping { Day, Week, Month, Hour, Caller };

// "day", "week", "month", "hour", "caller".
std::optional<StatisticsGrouping> GroupingFromName(const QString &name);

struct StatisticsQuery {
    QDate from;
    QDate to;
    StatisticsGrouping grouping = StatisticsGrouping::Day;
    QString msn; // empty: every number
    int topCallers = 10;
};

struct StatisticsRow {
    QString label;
    // The day a click on the row opens: the day, or the first day of its week
    // (Monday) or month; invalid for hours and callers.
    QDate firstDay;
    // The first day of the row that had calls: the one worth opening, as
    // the first day of a week may have no log at all.
    QDate firstDayWithCalls;
    int hour = -1;
    QString caller;
    OutcomeCounts counts;
};

struct StatisticsResult {
    StatisticsQuery query;
    // Day, week and month rows cover the whole period, empty ones included;
    // hour rows are 0..23; caller rows are those that called, most calls first.
    std::vector<StatisticsRow> rows;
    OutcomeCounts totals;
    // Calls by weekday (0 = Monday) and hour.
    std::array<std::array<int, 24>, 7> heat{};
    std::vector<StatisticsRow> topCallers;
    QStringList msns; // the called numbers of the period, sorted, for the filter
    int daysWithLog = 0;
    int damagedRecords = 0;
    int unreadableFiles = 0;
    // Days that kept only some of their callers apart: their other callers
    // count in every figure but are no caller row of their own (a row
    // kOtherCallersText last when grouped by caller) nor a top caller.
    int cappedDays = 0;
};

inline constexpr char kOtherCallersText[] = "(weitere Anrufer)";

// The periods the panel offers; a chosen range is the user's own.
enum class StatisticsPeriod { ThisWeek, ThisMonth, ThisYear, Last12Months, ChosenRange };
struct DateRange {
    QDate from;
    QDate to;
    friend bool operator==(const DateRange &, const DateRange &) = default;
};
// The days of a period around today (whole week, month or year; the last 12
// months are this month and the eleven before); ChosenRange gives nothing.
DateRange PeriodRange(StatisticsPeriod period, const QDate &today);
// Days for a week or month, months for a year or longer.
StatisticsGrouping DefaultGrouping(const DateRange &range);

// "KW 53/2026": ISO week, counted in the year its Thursday falls in.
QString WeekLabel(const QDate &monday);

StatisticsResult ComputeStatistics(const StatisticsQuery &query, const std::vector<const DaySummary *> &days,
                                   const StringPool &strings);

// Period rows as a table: the header "Zeitraum" (or "Stunde", "Anrufer"),
// the four outcomes and "gesamt", a row per bucket and the sum "Summe".
std::vector<QStringList> StatisticsTable(const StatisticsResult &result);
// The table padded to columns, one line per row, for a terminal.
QByteArray StatisticsText(const StatisticsResult &result);
// The table as comma-separated values (as the log's CSV export writes them).
QByteArray StatisticsCsv(const StatisticsResult &result);

} // namespace viewer
