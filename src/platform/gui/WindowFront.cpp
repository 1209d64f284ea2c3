#include "platform/gui/WindowFront.h"

#include <QWidget>

namespace platform {

void BringToFront(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    // On Wayland this asks the compositor; it may only mark the window as
    // wanting attention.
    window->activateWindow();
}

} // namespace platform
