#pragma once
// The export of the shown call log: format, folder and name, the overwrite
// question, writing, then the confirmation or the opening window.
#include <QDate>
#include <QString>

class QWidget;

namespace viewer {

// logFile is the shown day's call-log file, logDate its day. The folder
// dialog starts where the last export went (see ExportFolder.h).
void runLogExport(QWidget *parent, const QString &logFile, const QDate &logDate);

} // namespace viewer
