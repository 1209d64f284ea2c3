#include "Screen.h"

#include <QCursor>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

void MoveMouseBy(int dx, int dy) { QCursor::setPos(QCursor::pos() + QPoint(dx, dy)); }

void EndScreenSaver()
{
    MoveMouseBy(5, 5);
    // Wayland and some X screen savers ignore synthetic pointer moves.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-screensaver"));
    if (!tool.isEmpty())
        QProcess::startDetached(tool, {QStringLiteral("reset")});
}

} // namespace platform
