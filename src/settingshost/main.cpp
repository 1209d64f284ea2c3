// kestrin: the settings host.
#include "settingshost/SettingsWindow.h"
#include "platform/AppWindow.h"
#include "platform/InstanceLock.h"
#include "platform/QuitSignals.h"
#include "platform/MessageBox.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/QtTranslations.h"
#include "platform/gui/WindowFront.h"
#include "shared/DataFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
// The settings host's application window and instance lock.
const QString kSettingsHostTitle = QStringLiteral("Velmora Kestrin");
} // namespace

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
    // One settings window: a second start brings the first to the front.
    platform::InstanceLock lock(kSettingsHostTitle);
    if (!lock.acquire(&error)) {
        if (lock.alreadyRunning()) {
            platform::PostBringToFront(kSettingsHostTitle);
            return 0;
        }
        std::fprintf(stderr, "kestrin: %s\n", qPrintable(error));
        platform::ShowError(QStringLiteral("# Kestrin\r\n") + error);
        return 1;
    }
    if (!PrepareDataFolder(&error)) {
        std::fprintf(stderr, "kestrin: %s\n", qPrintable(error));
        platform::ShowError(QStringLiteral("# Kestrin\r\n") + error + QStringLiteral("\r\nProgramm wird beendet."));
        return 1;
    }

    SettingsWindow window;
    platform::ApplicationWindow appWindow(kSettingsHostTitle);
    appWindow.setAcceptedMessages({platform::kMsgBringToFront});
    appWindow.setHook([&window](const platform::WindowMessage &m) {
        if (m.msg != platform::kMsgBringToFront)
            return false;
        platform::BringToFront(&window, m.data);
        return true;
    });
    if (!appWindow.listen(&error))
        std::fprintf(stderr, "kestrin: %s\n", qPrintable(error));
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
