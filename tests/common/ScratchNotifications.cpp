#include "common/ScratchNotifications.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace {

void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// The first line a process prints, within the time limit.
QString firstLine(QProcess &p, int ms)
{
    QByteArray out;
    for (int waited = 0; !out.contains('\n') && waited < ms; waited += 50) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    return QString::fromLocal8Bit(out.left(out.indexOf('\n'))).trimmed();
}

} // namespace

std::unique_ptr<ScratchNotifications> ScratchNotifications::start(QString *reason)
{
    for (const char *program : {"Xvfb", "dbus-daemon", "dunst"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            *reason = QStringLiteral("%1 is not installed (scripts/setup-deps)").arg(QLatin1String(program));
            return nullptr;
        }
    std::unique_ptr<ScratchNotifications> s(new ScratchNotifications);
    // -displayfd 1: Xvfb picks a free display and prints its number.
    s->xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
    const QString display = firstLine(s->xvfb_, 10000);
    if (display.isEmpty()) {
        *reason = QStringLiteral("Xvfb did not start");
        return nullptr;
    }
    s->bus_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    s->busAddress_ = firstLine(s->bus_, 10000);
    if (s->busAddress_.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon did not start");
        return nullptr;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s->busAddress_);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    s->dunst_.setProcessEnvironment(env);
    s->dunst_.setProcessChannelMode(QProcess::MergedChannels);
    // No user configuration: dunst's built-in defaults.
    s->dunst_.start(QStringLiteral("dunst"), {QStringLiteral("-config"), QStringLiteral("/dev/null")});
    if (!s->dunst_.waitForStarted(5000)) {
        *reason = QStringLiteral("dunst did not start");
        return nullptr;
    }
    return s;
}

ScratchNotifications::~ScratchNotifications()
{
    stop(dunst_);
    stop(bus_);
    stop(xvfb_);
}
