#pragma once
// A desktop notification server of its own for tests and benchmarks: Xvfb,
// a private D-Bus session bus and Debian's dunst on it, stopped when the
// object goes. Nothing of the tester's own session is touched.
#include "common/ScratchXvfb.h"

#include <QProcess>
#include <QString>

#include <memory>

class ScratchNotifications {
public:
    // Started servers, or nullptr when Xvfb, dbus-daemon or dunst is missing
    // or did not start (reason says why).
    static std::unique_ptr<ScratchNotifications> start(QString *reason);
    ~ScratchNotifications();

    // The private session bus, for QDBusConnection::connectToBus.
    QString busAddress() const { return busAddress_; }

private:
    ScratchNotifications() = default;

    std::unique_ptr<ScratchXvfb> xvfb_;
    QProcess bus_;
    QProcess dunst_;
    QString busAddress_;
};
