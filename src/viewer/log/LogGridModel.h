#pragma once
// The table behind the log grid: one row per call in six columns. A day's
// file is shown without holding its calls: per row only the call's place in
// the file, its time and two flags are kept (16 bytes); the rows being
// painted are decoded from the file on demand through a small cache, so a
// day of millions of calls shows in little memory.
#include "viewer/log/LogRows.h"

#include <QAbstractTableModel>
#include <memory>
#include <vector>

namespace viewer {

class LogGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Decoded rows kept at once: a few screens of the grid.
    static constexpr int kCachedRows = 512;

    explicit LogGridModel(QObject *parent = nullptr);
    ~LogGridModel() override;

    static QString headerText(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Stable: rows equal in the column keep their order.
    void sort(int column, Qt::SortOrder order) override;
    // An empty row at the end, for EnsureEmptyRow.
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;

    void clear();
    // Shows the calls of a day's file, newest first, equal times in file
    // order, a damaged time last. Throws as CallLogReader does.
    void setFile(const QString &path);
    // Rows held in memory (the office's journal, a few calls).
    void setRows(std::vector<LogRow> rows);
    // Writes into the last row (there must be one).
    void setLastRow(const LogRow &row);

    // The row as shown; an empty row when the file cannot be read any more.
    LogRow row(int row) const;
    // All rows decoded, top to bottom: for small grids only.
    std::vector<LogRow> rows() const;
    // The caller cell holds a name above the number (a taller row).
    bool hasTwoLines(int row) const;
    // Rows whose "Zeit" cell is empty.
    int emptyTimeCells() const;
    // The row showing the call at this file position, or -1.
    int rowOfRecord(int record) const;

    // The rows as shown, for an export that reads the file as it goes.
    ShownLogRows shownRows() const;

    // Decoded rows in the cache now, and records decoded since the last
    // setFile/setRows.
    int cachedRows() const;
    qint64 decodedRecords() const { return decoded_; }

private:
    struct Entry {
        platform::SerialDateTime time = 0; // the sort key of "Zeit"
        quint32 source = 0;                 // record in the file, or index into held_
        quint16 flags = 0;
    };
    enum Flag : quint16 { Held = 1, TwoLines = 2, NoTime = 4 };
    struct CacheSlot {
        qint64 source = -1;
        LogRow row;
    };

    const LogRow &decoded(const Entry &e) const;
    static Entry entryOf(const LogRow &row, quint32 heldIndex);
    QString columnText(const Entry &e, int column) const;
    void dropCache();

    std::shared_ptr<CallLogReader> reader_; // shared with an export of the shown rows
    std::vector<Entry> entries_;
    std::vector<LogRow> held_;
    mutable std::vector<CacheSlot> cache_; // direct-mapped by record
    mutable qint64 decoded_ = 0;
    mutable LogRow unreadable_;
};

} // namespace viewer
