// Call alerts in the desktop's notification list: the real notification
// server dunst in a private D-Bus session receives the call, its outcome
// replaces it, and "Anruf ablehnen" rejects the ringing call.
#include "pipeline_fixture.h"

#include "common/ScratchNotifications.h"
#include "monitor/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace monitor_test;
using monitor::AlertKind;

namespace {

// AlertKindFor maps a stored choice of 0, 1 or 2 to Window, Notification and Both, whatever the
// session. With no stored choice (-1) the session decides: Window off Wayland and Notification on
// it. The last row shows an out-of-range 7 on Wayland giving Notification.
TEST(AlertKind, StoredChoiceElseTheSessionsDefault)
{
    // Each row holds the stored setting, whether the session is Wayland, and the kind expected.
    // Streaming the first two into the failure message names the row that failed.
    const struct {
        int stored;
        bool wayland;
        AlertKind kind;
    } cases[] = {{-1, false, AlertKind::Window}, {-1, true, AlertKind::Notification}, {0, true, AlertKind::Window},
                 {1, false, AlertKind::Notification}, {2, false, AlertKind::Both}, {7, true, AlertKind::Notification}};
    for (const auto &c : cases)
        EXPECT_EQ(monitor::AlertKindFor(c.stored, c.wayland), c.kind) << c.stored << c.wayland;
}

// Stands in for one alert view and prefixes each logged call with its name, so the two views' logs
// can be told apart.
struct Recorder : monitor::AlertView {
    QStringList log;
    QString name;
    void showCallAlert(int s) override { log << name + QStringLiteral(" show %1").arg(s); }
    void markCallEnded(int s) override { log << name + QStringLiteral(" end %1").arg(s); }
};

// The router asks the lambda for the kind on every call, so changing kind between rounds re-routes
// without building a new router. Window goes only to window, Notification only to notifier, and
// Both to each. Each log therefore ends with two show/end pairs: the window's from rounds one and
// three, the notifier's from rounds two and three.
TEST(AlertRouter, SendsEachAlertWhereTheSettingSays)
{
    Recorder window, notifier;
    window.name = QStringLiteral("window");
    notifier.name = QStringLiteral("notifier");
    AlertKind kind = AlertKind::Window;
    // The lambda captures kind by reference, so it sees each assignment the loop makes.
    monitor::AlertRouter router(window, notifier, [&] { return kind; });
    for (AlertKind k : {AlertKind::Window, AlertKind::Notification, AlertKind::Both}) {
        kind = k;
        router.showCallAlert(1);
        router.markCallEnded(1);
    }
    EXPECT_EQ(window.log, (QStringList{"window show 1", "window end 1", "window show 1", "window end 1"}));
    EXPECT_EQ(notifier.log, (QStringList{"notifier show 1", "notifier end 1", "notifier show 1", "notifier end 1"}));
}

// The notifications dunst holds, newest first, as summary and body.
struct Shown {
    QString summary, body;
};

// Adds a private notification server to the pipeline fixture. Each test gets its own D-Bus session
// running dunst, a connection to that session, and a DesktopNotifier that replaces the Events
// recorder as the pipeline's alert view.
class DesktopNotifierTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        QString reason;
        server = ScratchNotifications::start(&reason);
        // If the scratch server cannot start, the test is skipped with the reason instead of
        // failing.
        if (!server)
            GTEST_SKIP() << qPrintable(reason);
        // The connection is named "scratch" so that TearDown can drop it by that name after the
        // pointer is gone.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(server->busAddress(), QStringLiteral("scratch")));
        ASSERT_TRUE(bus->isConnected());
        // dunst owns the name once it has started.
        ASSERT_TRUE(waitFor([&] {
            return bus->interface()->isServiceRegistered(QString::fromLatin1(monitor::DesktopNotifier::kService)).value();
        }, 10000));
        notifier = std::make_unique<monitor::DesktopNotifier>(*pipeline, *bus);
        // Overrides the &events set in PipelineTest::SetUp, so alerts from now on go to dunst.
        pipeline->setAlertView(notifier.get());
    }
    // Undoes SetUp in reverse order: the notifier goes before the connection it uses, the named
    // connection is closed before its server stops, and the pipeline goes last.
    void TearDown() override
    {
        notifier.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("scratch"));
        server.reset();
        PipelineTest::TearDown();
    }

    // Reads a property of dunst's own cmd0 interface through the standard Properties.Get call. An
    // error reply gives an invalid QVariant, which toUInt turns into 0.
    QVariant dunstProperty(const char *name)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
        m << QStringLiteral("org.dunstproject.cmd0") << QString::fromLatin1(name);
        const QDBusReply<QDBusVariant> reply = bus->call(m);
        return reply.isValid() ? reply.value().variant() : QVariant();
    }
    // Closes what dunst shows and reads its history.
    std::vector<Shown> closeAllAndReadHistory()
    {
        auto call = [&](const char *method) {
            return bus->call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                            QStringLiteral("/org/freedesktop/Notifications"),
                                                            QStringLiteral("org.dunstproject.cmd0"), QLatin1String(method)));
        };
        // Closing first moves every shown notification into dunst's history, so the history that
        // follows lists them all.
        call("NotificationCloseAll");
        const QDBusMessage reply = call("NotificationListHistory");
        std::vector<Shown> out;
        // An error reply carries no arguments. The result is then empty, which the callers' size
        // checks catch.
        if (reply.arguments().isEmpty())
            return out;
        // The reply is an array of string-keyed maps, read entry by entry with QDBusArgument
        // streaming. That streaming needs the beginArray/endArray pair around the loop.
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QVariantMap entry;
            list >> entry;
            auto text = [&](const char *key) {
                const QVariant v = entry.value(QLatin1String(key));
                // A field may arrive wrapped in a D-Bus variant. It is unwrapped first, because
                // the wrapper itself does not convert to text.
                return v.canConvert<QDBusVariant>() ? v.value<QDBusVariant>().variant().toString() : v.toString();
            };
            out.push_back({text("summary"), text("body")});
        }
        list.endArray();
        return out;
    }

    std::unique_ptr<ScratchNotifications> server;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<monitor::DesktopNotifier> notifier;
};

TEST_F(DesktopNotifierTest, TheServerShowsTheCallThenItsOutcomeInItsPlace)
{
    QSignalSpy delivered(notifier.get(), &monitor::DesktopNotifier::delivered);
    capi::IsdnLineBase *line = offer("0301234567", "12345");
    // drain only runs the pipeline's self-posted messages; the D-Bus round trip to dunst still
    // needs waitFor.
    drain();
    ASSERT_TRUE(waitFor([&] { return delivered.count() == 1; }, 5000));
    // notificationOf(0) is the server's id for call slot 0. The test expects it to be positive
    // once delivered has fired.
    const uint id = notifier->notificationOf(0);
    EXPECT_GT(id, 0u);
    EXPECT_TRUE(waitFor([&] { return dunstProperty("displayedLength").toUInt() == 1; }, 5000));

    // Hangs up the ringing call as the driver would, passing the line and a cause value.
    line->OnDisconnect(*line, 0x3490);
    drain();
    ASSERT_TRUE(waitFor([&] { return delivered.count() == 2; }, 5000));
    // The second delivered signal carries the same server id as the first, so the outcome took the
    // alert's place instead of adding a notification.
    EXPECT_EQ(delivered.at(1).at(1).toUInt(), id); // replaced, not added
    // Gives dunst a moment to handle the replacement before its displayed count is read once,
    // without polling.
    QTest::qWait(100);
    EXPECT_EQ(dunstProperty("displayedLength").toUInt(), 1u);
    const std::vector<Shown> shown = closeAllAndReadHistory();
    ASSERT_EQ(shown.size(), 1u);
    // The one history entry holds the outcome as its summary. Its body holds the caller's number
    // and the MSN name "Büro", which the fixture's settings give to 12345.
    EXPECT_EQ(shown[0].summary, QStringLiteral("Sprachanruf: Aufgelegt"));
    EXPECT_TRUE(shown[0].body.contains(QStringLiteral("0301234567"))) << qPrintable(shown[0].body);
    EXPECT_TRUE(shown[0].body.contains(QStringLiteral("Büro"))) << qPrintable(shown[0].body);
}

TEST_F(DesktopNotifierTest, AnrufAblehnenRejectsTheRingingCall)
{
    QSignalSpy delivered(notifier.get(), &monitor::DesktopNotifier::delivered);
    offer("0301234567", "12345");
    drain();
    ASSERT_TRUE(waitFor([&] { return delivered.count() == 1; }, 5000));
    // What the server sends when the user presses the button; a foreign id
    // and another action do nothing.
    auto invoke = [&](uint id, const char *action) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QString::fromLatin1(action);
        // Sent from the test's own connection onto the private bus, so the notifier receives it
        // exactly as if dunst had emitted it.
        bus->send(signal);
    };
    // An id 100 above the real one matches no alert, and "default" is not the reject action. The
    // 200 ms wait followed by the empty ops check shows that neither touched the line.
    invoke(notifier->notificationOf(0) + 100, "reject");
    invoke(notifier->notificationOf(0), "default");
    QTest::qWait(200);
    EXPECT_TRUE(pipeline->ops.isEmpty());
    invoke(notifier->notificationOf(0), "reject");
    // A rejection shows up as accept then disconnect on the same line, not as decline, and the
    // caller record's status becomes "Abgelehnt".
    ASSERT_TRUE(waitFor([&] { return pipeline->ops.size() == 2; }, 5000));
    EXPECT_EQ(pipeline->ops, (QStringList{"accept ISDNLine1_0", "disconnect ISDNLine1_0"}));
    EXPECT_EQ(pipeline->callerRecord(0)->Status(), QStringLiteral("Abgelehnt"));
}

} // namespace

int main(int argc, char **argv)
{
    // The notifier's D-Bus traffic, QSignalSpy and the timers behind waitFor all need an
    // application object before any test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
