/*
 * Builds a private notification stack in a fixed order: checks that dbus-daemon and dunst are on
 * PATH, starts a ScratchXvfb, then a session dbus-daemon whose first output line is its address,
 * then dunst with DISPLAY and the bus address aimed at those two. A failing step sets *reason and
 * returns nullptr; the partly built object is destroyed then, and its destructor stops whatever
 * had started. Teardown stops dunst first, then the bus, then the X server it uses.
 */
#include "common/ScratchNotifications.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

std::unique_ptr<ScratchNotifications> ScratchNotifications::start(QString *reason)
{
    for (const char *program : {"dbus-daemon", "dunst"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            *reason = QStringLiteral("%1 is not installed (scripts/setup-deps)").arg(QLatin1String(program));
            return nullptr;
        }
    std::unique_ptr<ScratchNotifications> s(new ScratchNotifications);
    s->xvfb_ = ScratchXvfb::start(reason);
    if (!s->xvfb_)
        return nullptr;
    s->bus_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // --print-address=1 makes the bus address the first stdout line, which is waited for up to 10
    // s.
    s->busAddress_ = FirstLineOf(s->bus_, 10000);
    if (s->busAddress_.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon did not start");
        return nullptr;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), s->xvfb_->display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s->busAddress_);
    // Removing it leaves dunst only the Xvfb display set just above.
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
    StopScratchProcess(dunst_);
    StopScratchProcess(bus_);
    xvfb_.reset();
}
