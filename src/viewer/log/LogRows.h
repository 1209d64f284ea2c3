#pragma once
// One call as the log grid shows it, and the call count of the grid.
#include "shared/CallLog.h"

#include <QString>
#include <memory>
#include <vector>

namespace viewer {

enum LogColumn { ColHint = 0, ColImage = 1, ColCaller = 2, ColTo = 3, ColTime = 4, ColStatus = 5, LogColumnCount = 6 };

struct LogRow {
    QString hint;   // service text of the comment marker
    int image = 3;  // picture of the service
    QString caller; // name, CR, "(" caller ")" when a name is stored
    QString to;     // MSN name, else the called number
    QString time;   // "hh:nn:ss"
    QString status;
    platform::SerialDateTime callTime = 0; // sort key of the "Zeit" column
    int record = -1;                  // position of the call in its file
};

// The grid's rows as shown, for an export that reads the day's file as it
// goes: per row its record in the file the grid reads (opened when shown, so
// the export writes what is shown even when the file went meanwhile), or
// kHeldRow | i for the row held[i] the grid keeps itself (an appended call).
struct ShownLogRows {
    static constexpr quint32 kHeldRow = 0x80000000u;
    std::shared_ptr<CallLogReader> file;
    std::vector<quint32> order;
    std::vector<LogRow> held;
};

// The "Zeit" cell of a call time: empty for a damaged time.
QString TimeCellText(platform::SerialDateTime time);

LogRow LogRowOf(const CallLogRecord &item, int record = -1);

// The grid's call count from its "Zeit" cells, header row included: rows
// minus the empty ones minus the header, never below 0 (fewer than 2 rows: 0).
int CountCalls(int rowCount, int emptyTimeCells);

// Newest call first; equal times keep file order.
void SortNewestFirst(std::vector<LogRow> &rows);

} // namespace viewer
