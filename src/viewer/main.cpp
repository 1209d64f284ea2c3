// kalvio: the call-log and contact viewer.
#include "platform/AppWindow.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/QuitSignals.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/QtTranslations.h"
#include "platform/gui/WindowFront.h"
#include "shared/DataFolder.h"
#include "viewer/CommandLine.h"
#include "viewer/ViewerWindow.h"
#include "viewer/ViewerMessages.h"

#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString error;
    // Commands run without a window, beside a running one.
    if (!args.isEmpty() && !PrepareDataFolder(&error)) {
        std::fprintf(stderr, "kalvio: %s\n", qPrintable(error));
        return 1;
    }
    if (const auto rc = viewer::runViewerCommand(args))
        return *rc;

    QApplication app(argc, argv);
    // Log-out, shut-down and Ctrl+C close the window as the user would; a
    // signal that comes before the window exists waits in the event loop.
    platform::QuitSignals quitSignals;
    platform::InstallQtTranslations(&app);
    // Connected before anything can show a box: a signal while a start-up
    // message waits for its OK closes the box and ends the program.
    bool quitRequested = false;
    QObject::connect(&quitSignals, &platform::QuitSignals::quitRequested, &app, [&quitRequested] {
        quitRequested = true;
        // The boxes still to come are not waited for either; their texts go to stderr.
        platform::SetMessageHandler([](platform::MessageKind, const QString &text) {
            std::fprintf(stderr, "kalvio: %s\n", qPrintable(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"))));
            return false;
        });
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->reject();
    });
    platform::InstallMessageBoxHandler();
    platform::InstanceLock lock(viewer::kViewerTitle);
    if (!lock.acquire(&error)) {
        // Another kalvio runs: its window comes to the front instead.
        if (lock.alreadyRunning()) {
            platform::PostBringToFront(viewer::kViewerTitle);
            return 0;
        }
        std::fprintf(stderr, "kalvio: %s\n", qPrintable(error));
        platform::ShowError(QStringLiteral("# Kalvio\r\n") + error);
        return 1;
    }
    QApplication::setApplicationName(viewer::kViewerTitle);
    if (!PrepareDataFolder(&error)) {
        std::fprintf(stderr, "kalvio: %s\n", qPrintable(error));
        platform::ShowError(QStringLiteral("# Kalvio\r\n") + error + QStringLiteral("\r\nProgramm wird beendet."));
        return 1;
    }

    platform::ApplicationWindow appWindow(viewer::kViewerTitle);
    // Only the viewer's own numbers reach the hook.
    appWindow.setAcceptedMessages(
        {viewer::kMsgNewLogRecord, viewer::kMsgLogRecordChanged, viewer::kMsgSettingsSaved, platform::kMsgBringToFront});
    if (!appWindow.listen(&error))
        std::fprintf(stderr, "kalvio: %s\n", qPrintable(error));

    viewer::ViewerWindow form(&appWindow);
    if (quitRequested)
        return 0;
    QObject::connect(&quitSignals, &platform::QuitSignals::quitRequested, &form, &QWidget::close);
    form.show();
    return QApplication::exec();
}
