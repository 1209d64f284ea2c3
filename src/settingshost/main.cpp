// kestrin: the settings host.
#include "settingshost/SettingsWindow.h"
#include "platform/QuitSignals.h"
#include "platform/MessageBox.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/QtTranslations.h"
#include "shared/DataFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    // Log-out, shut-down and Ctrl+C close the window as the user would; a
    // signal that comes before the window exists waits in the event loop.
    platform::QuitSignals quitSignals;
    // Not the display name: Qt would add it to the window caption.
    QApplication::setApplicationName(QStringLiteral("Velmora ISDN Setup"));
    platform::InstallQtTranslations(&app);
    platform::InstallMessageBoxHandler();
    QString error;
    if (!PrepareDataFolder(&error)) {
        std::fprintf(stderr, "kestrin: %s\n", qPrintable(error));
        platform::ShowError(QStringLiteral("# Kestrin\r\n") + error + QStringLiteral("\r\nProgramm wird beendet."));
        return 1;
    }

    SettingsWindow window;
    QObject::connect(&quitSignals, &platform::QuitSignals::quitRequested, &window, &QWidget::close);
    window.show();
    if (!window.loadCatalogue())
        return 1;
    // For the start-up figure: printed once the first page is on screen.
    if (!qEnvironmentVariableIsEmpty("VELMORA_KESTRIN_TIMING")) {
        QApplication::processEvents();
        std::fprintf(stderr, "kestrin: first page shown after %lld ms\n", static_cast<long long>(started.elapsed()));
        if (qEnvironmentVariable("VELMORA_KESTRIN_TIMING") == QLatin1String("exit"))
            return 0;
    }
    return app.exec();
}
