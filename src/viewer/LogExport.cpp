#include "viewer/LogExport.h"

#include "platform/MessageBox.h"

#include <QString>

namespace viewer {

// Stand-in until the export window is built into src/viewer/export.
void showExportForm(QWidget *, const QString &)
{
    platform::ShowInformation(QStringLiteral("Export ist noch nicht verfügbar"));
}

} // namespace viewer
