// lurvik: the call monitor in the notification area.
#include "monitor/CallMonitor.h"
#include "monitor/MonitorMessages.h"
#include "platform/AppWindow.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/QuitSignals.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/QtTranslations.h"
#include "shared/ContactDatabase.h"
#include "shared/DataFolder.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Log-out, shut-down and Ctrl+C end the monitor as "Beenden" does; a
    // signal that comes before the form exists waits in the event loop.
    platform::QuitSignals quitSignals;
    // The monitor has no main window; closing the Info box or a message box
    // must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::InstallQtTranslations(&app);
    platform::InstallMessageBoxHandler();
    platform::InstanceLock lock(monitor::kMonitorTitle);
    QString error;
    if (!lock.acquire(&error)) {
        // Another monitor runs: end silently.
        if (lock.alreadyRunning())
            return 0;
        // A runtime folder that others can reach is never used: say why.
        std::fprintf(stderr, "lurvik: %s\n", qPrintable(error));
        platform::ShowError(QStringLiteral("# Lurvik\r\n") + error);
        return 1;
    }
    QApplication::setApplicationName(monitor::kMonitorTitle);
    if (!PrepareDataFolder(&error)) {
        std::fprintf(stderr, "lurvik: %s\n", qPrintable(error));
        platform::ShowError(QStringLiteral("# Lurvik\r\n") + error + QStringLiteral("\r\nProgramm wird beendet."));
        return 1;
    }

    platform::ApplicationWindow appWindow(monitor::kMonitorTitle);
    if (!appWindow.listen(&error))
        std::fprintf(stderr, "lurvik: %s\n", qPrintable(error));

    monitor::CallMonitor form(&appWindow);
    if (!form.startMonitoring())
        return 1;
    QObject::connect(&quitSignals, &platform::QuitSignals::quitRequested, &form, &monitor::CallMonitor::closeMonitor);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &) {
        // Not from inside the session manager's request.
        QMetaObject::invokeMethod(&form, &monitor::CallMonitor::closeMonitor, Qt::QueuedConnection);
    });
    ContactDatabase contacts(ContactDatabaseRole::Monitor);
    contacts.openDatabase();
    form.setContactDatabase(&contacts);

    const int rc = QApplication::exec();
    form.setContactDatabase(nullptr);
    return rc;
}
