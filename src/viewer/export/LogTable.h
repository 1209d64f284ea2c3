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
#include <memory>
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

// A row's cell as the exports write it; a line break within it is "\n".
QString LogCellText(const LogRow &row, int column);

// The rows an export writes, taken one at a time: a table in memory, or a
// day's file read as the export goes.
class LogRowSource {
public:
    virtual ~LogRowSource() = default;
    virtual QDate date() const = 0;
    virtual qsizetype rowCount() const = 0;
    // In order, mostly; throws when a file cannot be read.
    virtual LogRow row(qsizetype index) = 0;
};

class LogTableRows : public LogRowSource {
public:
    explicit LogTableRows(const LogTable &table) : table_(table) {}
    QDate date() const override { return table_.date; }
    qsizetype rowCount() const override { return qsizetype(table_.rows.size()); }
    LogRow row(qsizetype index) override { return table_.rows[size_t(index)]; }

private:
    const LogTable &table_;
};

// The calls of a day's file in the grid's order (newest first), read a block
// at a time: of each call only its time and place are held (12 bytes), so a
// day of millions of calls exports in little memory.
class DayFileRows : public LogRowSource {
public:
    // Throws as ReadProtokollItems does.
    DayFileRows(const QString &path, const QDate &date);
    // The grid's rows in its order, without its empty rows.
    DayFileRows(const ShownLogRows &shown, const QDate &date);
    QDate date() const override { return date_; }
    qsizetype rowCount() const override { return qsizetype(order_.size()); }
    LogRow row(qsizetype index) override;

private:
    void readBatch(qsizetype first);

    std::shared_ptr<CallLogReader> reader_; // none when every row is held
    QDate date_;
    std::vector<quint32> order_; // record numbers (or held rows), in the grid's order
    std::vector<LogRow> held_;
    qsizetype batchFirst_ = -1;
    std::vector<LogRow> batch_;  // rows batchFirst_.. in order
};

// The grid's rows for the calls of a day's file, in the grid's order.
LogTable buildLogTable(const std::vector<CallLogRecord> &items, const QDate &date);
// The grid's rows as shown (the user's sort order), without its empty rows.
LogTable shownLogTable(const std::vector<LogRow> &rows, const QDate &date);

} // namespace viewer
