#pragma once
// The export of the shown call log: format, folder and name, the overwrite
// question, writing, then the confirmation or the opening window.
#include "viewer/log/LogRows.h"

#include <QDate>
#include <QString>
#include <vector>

class QWidget;

namespace viewer {

// logFile is the shown day's call-log file, logDate its day, shownRows the
// grid's rows in the order the user sorted them (what is exported; without
// them the file is read). The folder dialog starts where the last export went
// (see ExportFolder.h).
void runLogExport(QWidget *parent, const QString &logFile, const QDate &logDate,
                  const ShownLogRows *shownRows = nullptr);

} // namespace viewer
