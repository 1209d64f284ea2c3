#pragma once
// The export of the shown day's log: the main window's "Exportieren..."
// calls this.
#include "viewer/log/LogRows.h"

#include <vector>

class QString;
class QWidget;

namespace viewer {

// Opens the export window for the call-log file `logFile` whose calls the
// grid shows as `shownRows`.
void showExportForm(QWidget *parent, const QString &logFile, const ShownLogRows &shownRows);

} // namespace viewer
