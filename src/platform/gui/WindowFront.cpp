#include "platform/gui/WindowFront.h"

#include "platform/AppWindow.h"

#include <QGuiApplication>
#include <QWidget>

namespace platform {

bool IsUsableActivationToken(const QByteArray &token)
{
    if (token.isEmpty() || token.size() > kMaxActivationToken)
        return false;
    for (const char c : token)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

bool PostBringToFront(const QString &title)
{
    const QByteArray token = qgetenv(kActivationTokenVariable);
    if (IsUsableActivationToken(token))
        return PostDataMessage(title, kMsgBringToFront, token);
    return PostMessage(title, kMsgBringToFront, 0, 0);
}

void BringToFront(QWidget *window, const QByteArray &activationToken)
{
    // Qt's Wayland window hands the compositor the token it finds in the
    // environment when asked to activate, and clears it after use; elsewhere
    // it would only linger for the programs started later.
    if (IsUsableActivationToken(activationToken) && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv(kActivationTokenVariable, activationToken);
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    // Without a token Wayland may only mark the window as wanting attention.
    window->activateWindow();
}

} // namespace platform
