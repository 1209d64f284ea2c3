#include "viewer/export/LogExport.h"

#include "viewer/export/ExportRoutine.h"

#include "platform/DateTime.h"
#include "shared/CallLog.h"

#include <QFileInfo>
#include <QString>

namespace viewer {

void showExportForm(QWidget *parent, const QString &logFile, const ShownLogRows &shownRows)
{
    // The shown log's day is the day its file is named after.
    runLogExport(parent, logFile, platform::DaysToDate(GetFileDate(QFileInfo(logFile).fileName())), &shownRows);
}

} // namespace viewer
