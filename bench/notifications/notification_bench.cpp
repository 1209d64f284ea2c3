// Median time from a call's alert to dunst's answer (Notify delivered), and
// for the outcome that replaces it.
#include "capi/IsdnManager.h"
#include "common/ScratchNotifications.h"
#include "monitor/CallPipeline.h"
#include "monitor/DesktopNotifier.h"
#include "shared/Settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Repeatedly processes events, waiting up to 5 ms per round, until done() holds. It returns false
// once ms milliseconds have passed without that.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Takes the vector by value so that sorting leaves the caller's data untouched. An empty vector
// gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString reason;
    // Without a scratch notification server, the program prints why and exits with 0 rather than
    // failing.
    auto server = ScratchNotifications::start(&reason);
    if (!server) {
        std::printf("notification_bench: skipped: %s\n", qPrintable(reason));
        return 0;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(server->busAddress(), QStringLiteral("bench"));
    // Waits up to 10 s for the notification service name to appear on the private bus; otherwise
    // the program exits with 1.
    if (!waitUntil([&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value(); },
                   10000)) {
        std::printf("notification_bench: dunst did not take the name\n");
        return 1;
    }
    QTemporaryDir logs;
    Settings settings(SettingsRole::Viewer);
    settings.logFolder = logs.path();
    capi::FilteringIsdnManager manager;
    monitor::CallPipeline pipeline(manager);
    pipeline.setSettings(&settings);
    monitor::DesktopNotifier notifier(pipeline, bus);
    std::vector<double> shown, replaced;
    uint lastId = 0;
    int answers = 0;
    // Each delivery stores its id and increments answers. The waits below compare answers against
    // the count taken before each round.
    QObject::connect(&notifier, &monitor::DesktopNotifier::delivered, [&](int, uint id) {
        lastId = id;
        ++answers;
    });
    // One call record in slot 0, shown and ended again and again.
    capi::IncomingCallInfo &call = manager.incomingCall();
    call.CIPValue = 1;
    call.CallingPartyNumber.Number = "0301234567";
    call.CalledPartyNumber.Number = "4711";
    capi::IsdnLineBase *line = nullptr;
    capi::RejectValue action = capi::rvACCEPT;
    // Feeds the call through the pipeline once so that slot 0 holds it. processEvents then lets
    // queued work finish before timing starts.
    pipeline.onIncomingCall(manager, line, capi::IsdnController(), action);
    QCoreApplication::processEvents();
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int before = answers;
        notifier.showCallAlert(0);
        // A timeout, or a delivery that never produced a nonzero id, aborts the run with 1.
        if (!waitUntil([&] { return answers > before; }, 5000) || lastId == 0)
            return 1;
        shown.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        notifier.markCallEnded(0);
        // Ending the call is the round's second answer, so the wait is for before + 1.
        if (!waitUntil([&] { return answers > before + 1; }, 5000))
            return 1;
        replaced.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("notification_bench: call alert delivered to dunst: median %.2f ms (60 runs)\n", median(shown));
    std::printf("notification_bench: outcome replacing it:          median %.2f ms\n", median(replaced));
    return 0;
}
