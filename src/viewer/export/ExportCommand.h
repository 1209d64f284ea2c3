#pragma once
#include <QStringList>

namespace viewer {

// kalvio --export DD.MM.YYYY FORMAT FILE: writes that day's call log to FILE
// as the export dialog does, with no window and no display. args starts with
// "--export". 0 when written; 1 with the viewer's message on stderr when the
// day has no log or the file could not be written; 2 for a wrong command line.
int runExportCommand(const QStringList &args);

QString exportUsage();

// The log folder (LOGPATH) of the settings in the data folder, for commands
// that run without the window.
QString commandLogFolder();

} // namespace viewer
