#pragma once
// The export of the shown day's log: the main window's "Exportieren..."
// calls this.
class QString;
class QWidget;

namespace viewer {

// Opens the export window for the call-log file `logFile`.
void showExportForm(QWidget *parent, const QString &logFile);

} // namespace viewer
