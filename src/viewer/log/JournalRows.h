#pragma once
// The office's calls of a day (the call journal) as log-grid rows, each with
// the desk that took the call: newest first by the server's time, the time
// cell showing the desk's own time as it recorded the call.
#include "journal/JournalDay.h"
#include "viewer/log/LogRows.h"

#include <QString>
#include <vector>

namespace viewer {

// The texts of the day view's choice.
inline constexpr char kThisDeskText[] = "Dieser Platz";
inline constexpr char kAllDesksText[] = "Alle Pl\xC3\xA4tze";
inline constexpr char kDeskColumnText[] = "Platz";

struct JournalRow {
    LogRow row;
    QString desk;
};

std::vector<JournalRow> JournalRowsOf(const std::vector<JournalCall> &calls);

} // namespace viewer
