#pragma once
// The desktop's notification list as a second place for call alerts
// (org.freedesktop.Notifications over D-Bus): one notification per call with
// the action "Anruf ablehnen", replaced by the outcome when the call ends.
// On Wayland a window cannot place itself in a screen corner; there this is
// the default.
#include "monitor/CallPipeline.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

namespace monitor {

// Where call alerts go (MoniOptions ALERTKIND).
enum class AlertKind { Window = 0, Notification = 1, Both = 2 };
// The stored choice, or the session's default when none is stored (-1) or
// it is out of range: notifications on Wayland, the window elsewhere.
AlertKind AlertKindFor(int stored, bool wayland);

class DesktopNotifier : public QObject, public AlertView {
    Q_OBJECT
public:
    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";
    static constexpr auto kRejectAction = "reject";

    DesktopNotifier(CallPipeline &pipeline, const QDBusConnection &bus, QObject *parent = nullptr);

    void showCallAlert(int slot) override;
    void markCallEnded(int slot) override;

    // The server's id of a slot's notification; 0 while none is known.
    uint notificationOf(int slot) const { return ids_.value(slot); }

signals:
    // The server answered a Notify (id > 0) or refused it (0).
    void delivered(int slot, uint id);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void notify(int slot, bool ringing);

    CallPipeline &pipeline_;
    QDBusConnection bus_;
    QHash<int, uint> ids_;   // slot -> notification id
    QSet<int> ended_;  // calls that ended before their id came back
    QSet<int> closed_; // calls whose notification the user closed
};

// Sends each alert to the window, the notification list or both, as the
// setting says at the time of the call.
class AlertRouter : public AlertView {
public:
    AlertRouter(AlertView &window, AlertView &notifier, std::function<AlertKind()> kind)
        : window_(window), notifier_(notifier), kind_(std::move(kind))
    {
    }
    void showCallAlert(int slot) override;
    void markCallEnded(int slot) override;

private:
    AlertView &window_;
    AlertView &notifier_;
    std::function<AlertKind()> kind_;
};

} // namespace monitor
