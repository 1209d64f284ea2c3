/*
 * Shows each call as a desktop notification over D-Bus and keeps the server's notification id per
 * slot. showCallAlert clears the slot's state and sends a ringing notification with a reject
 * action; the asynchronous reply stores the id. markCallEnded then replaces that notification with
 * the outcome, defers the outcome in ended_ until the id arrives, or sends a fresh one when the
 * user closed the first (closed_). Server signals map an id back to its slot: a reject action asks
 * the pipeline to reject that call. AlertRouter asks its kind function on each alert and forwards
 * to the window, the notifier or both.
 */
#include "monitor/DesktopNotifier.h"

#include "monitor/CallerRecord.h"
#include "shared/ServiceTexts.h"
#include "shared/Settings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace monitor {

namespace {
constexpr auto kInterface = "org.freedesktop.Notifications";
constexpr auto kAppName = "Lurvik";
constexpr auto kIcon = "call-start";
constexpr int kCriticalUrgency = 2;
constexpr int kNormalUrgency = 1;
} // namespace

AlertKind AlertKindFor(int stored, bool wayland) { return AlertKind(AlertKindOf(stored, wayland)); }

void AlertRouter::showCallAlert(int slot)
{
    const AlertKind kind = kind_();
    // Both is neither Notification nor Window, so it passes both tests and reaches both views.
    if (kind != AlertKind::Notification)
        window_.showCallAlert(slot);
    if (kind != AlertKind::Window)
        notifier_.showCallAlert(slot);
}

void AlertRouter::markCallEnded(int slot)
{
    const AlertKind kind = kind_();
    if (kind != AlertKind::Notification)
        window_.markCallEnded(slot);
    if (kind != AlertKind::Window)
        notifier_.markCallEnded(slot);
}

DesktopNotifier::DesktopNotifier(CallPipeline &pipeline, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), pipeline_(pipeline), bus_(bus)
{
    // From any sender: the server's unique name is not known before its
    // first answer, and a restarted server has another one.
    bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifier::showCallAlert(int slot)
{
    // With the slot gone from ids_, the Notify below sends 0 as the id to replace, which asks the
    // server for a new notification.
    ids_.remove(slot);
    ended_.remove(slot);
    closed_.remove(slot);
    notify(slot, true);
}

void DesktopNotifier::markCallEnded(int slot)
{
    // A call whose record is already gone has nothing to show, so its end is dropped.
    if (!pipeline_.callerRecord(slot))
        return;
    // Closed by the user (or by the reject button): the outcome comes new.
    if (closed_.remove(slot)) {
        notify(slot, false);
        return;
    }
    // No id yet means the ringing Notify has not been answered; the end is kept in ended_ and sent
    // from the reply handler, but only once a non-zero id comes back.
    if (ids_.value(slot) == 0) {
        ended_.insert(slot); // replaced once the server's id is back
        return;
    }
    // Sent with the known id, so the server replaces the ringing notification in place.
    notify(slot, false);
}

void DesktopNotifier::notify(int slot, bool ringing)
{
    const CallerRecord *call = pipeline_.callerRecord(slot);
    if (!call)
        return;
    // Servers may read the body as markup; names and numbers are text.
    const QString called = call->MsnName().isEmpty() ? call->CalledNumber() : call->MsnName();
    QString body = QStringLiteral("Von: ") + call->Caller().toHtmlEscaped() + QStringLiteral("\nAn: ")
        + called.toHtmlEscaped();
    QString summary = ServiceText(call->Service());
    if (summary.isEmpty())
        summary = QStringLiteral("Anruf");
    if (!ringing)
        summary += QStringLiteral(": ") + call->Status();
    // Only the ringing notification carries the reject action; the outcome is sent without
    // actions.
    const QStringList actions = ringing
        ? QStringList{QString::fromLatin1(kRejectAction), QStringLiteral("Anruf ablehnen")}
        : QStringList();
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(ringing ? kCriticalUrgency : kNormalUrgency)));
    hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("velmora-lurvik"));

    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                          QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The Notify arguments in order: application name, id to replace, icon, summary, body,
    // actions, hints and the expiry, where -1 leaves the timeout to the server.
    message << QString::fromLatin1(kAppName) << ids_.value(slot) << QString::fromLatin1(kIcon) << summary << body
            << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    // The reply arrives later; slot and ringing are captured so the handler knows which call and
    // which kind of notification it answers.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, slot, ringing](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        const uint id = reply.isError() ? 0 : reply.value();
        // Only a ringing notification's id is stored; an outcome's reply is reported through
        // delivered but not kept. A pending end is sent now, replacing the notification just
        // numbered.
        if (ringing && id != 0) {
            ids_.insert(slot, id);
            if (ended_.remove(slot))
                notify(slot, false);
        }
        emit delivered(slot, id);
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String(kRejectAction))
        return;
    for (auto it = ids_.cbegin(); it != ids_.cend(); ++it)
        if (it.value() == id) {
            pipeline_.rejectCallOfSlot(it.key());
            return;
        }
}

void DesktopNotifier::onClosed(uint id, uint)
{
    // The id is erased, so a later markCallEnded finds the slot in closed_ and sends the outcome
    // as a new notification rather than replacing one the server has closed.
    for (auto it = ids_.begin(); it != ids_.end(); ++it)
        if (it.value() == id) {
            closed_.insert(it.key());
            ids_.erase(it);
            return;
        }
}

} // namespace monitor
