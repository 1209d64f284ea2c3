#pragma once
// The call log as the log grid shows it, in the form the exporters write:
// a header row and the grid's rows, newest first. The grid's first column
// (a comment marker whose hint is the service text) and its second (the
// service picture) carry no text of their own; the export renders both as one
// column holding the service text.
#include "viewer/log/LogRows.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

namespace viewer {

struct LogTable {
    enum Column { ServiceColumn, CallerColumn, CalledColumn, TimeColumn, StatusColumn, ColumnCount };

    QDate date; // the day of the log
    std::vector<LogRow> rows;

    static QStringList header();
    // A line break within a cell is "\n".
    QString cellText(int row, int column) const;
    // Widths in pixels as the grid shows its columns.
    static int columnWidth(int column);
};

// The grid's rows for the calls of a day's file, in the grid's order.
LogTable buildLogTable(const std::vector<CallLogRecord> &items, const QDate &date);
// The grid's rows as shown (the user's sort order), without its empty rows.
LogTable shownLogTable(const std::vector<LogRow> &rows, const QDate &date);

} // namespace viewer
