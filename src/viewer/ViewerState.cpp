/*
 * Turns a WindowState snapshot into enabled flags for the main window's actions and builds the
 * status pane text from a count and its kind.
 */
#include "viewer/ViewerState.h"

namespace viewer {

ActionEnabling EnablingFor(const WindowState &s)
{
    ActionEnabling e;
    // The export, print and delete actions need a log frame that shows a log.
    e.exportLog = e.print = e.deleteLog = s.logFrame && !s.noLog;
    const bool contacts = s.contactFrame && s.databaseOpen;
    e.contNew = contacts;
    e.contEdit = e.contDel = contacts && s.contactSelected;
    e.closeApp = e.moniStop = s.monitorRunning;
    e.moniStart = !s.monitorRunning;
    return e;
}

QString StatusPaneText(int count, int kind)
{
    const int shown = count < 0 ? 0 : count;
    switch (kind) {
    case 0:
        return QStringLiteral("Protokolleinträge: ") + QString::number(shown);
    case 1:
        return QStringLiteral("Kontakte: ") + QString::number(shown);
    default:
        return QString();
    }
}

} // namespace viewer
