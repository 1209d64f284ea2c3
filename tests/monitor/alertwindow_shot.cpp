// Shows the alert window with two calls in one colour scheme and saves the
// screen and the window as PNG files, for looking at it under an X server:
//   alertwindow_shot <scheme 0..3> <corner 0..3> <file prefix>
#include "monitor/AlertMessageText.h"
#include "monitor/CallerRecord.h"
#include "shared/ServiceTexts.h"
#include "widgets/AlertWindow.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int scheme = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    const int corner = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    const QString prefix = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/tmp/alert");

    AlertWindow w;
    AlertColors colors;
    AlertColorScheme(scheme, colors);
    w.setColors(colors);
    w.setCorner(AlertCorner(corner));
    w.setAutoHide(false);

    CallerRecord first;
    first.setService(1);
    first.setCaller(QStringLiteral("Nummer unterdrückt"));
    first.setCalledNumber(QStringLiteral("0301234567"));
    first.setStatus(QString::fromLatin1(kAutoRejectedStatus));
    CallerRecord second;
    second.setService(4);
    second.setCaller(QStringLiteral("Schäfer, Jürgen Maximilian"));
    second.setCalledNumber(QStringLiteral("12345"));
    second.setMsnName(QStringLiteral("Hauptanschluß oder Fax"));
    second.setStatus(QStringLiteral("Anruf"));

    w.beginUpdate();
    w.addMessage(AlertMessageLines(first), ServiceImageIndex(first.Service()), 0);
    w.addMessage(AlertMessageLines(second), ServiceImageIndex(second.Service()), 1);
    w.lastMessage();
    w.show();
    w.endUpdate();

    QTimer::singleShot(800, &app, [&] {
        QGuiApplication::primaryScreen()->grabWindow(0).save(prefix + QStringLiteral("_screen.png"));
        w.grab().save(prefix + QStringLiteral("_window.png"));
        w.firstMessage();
        w.grab().save(prefix + QStringLiteral("_first.png"));
        // The pressed look of a caption button.
        if (auto *next = w.findChild<QToolButton *>(QStringLiteral("nextButton"))) {
            next->setDown(true);
            w.grab().save(prefix + QStringLiteral("_pressed.png"));
        }
        app.quit();
    });
    return app.exec();
}
