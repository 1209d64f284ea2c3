// Figures of the message thread against the simulated exchange:
//  1. latency from placing a call on the control socket (the exchange queues
//     its CONNECT_IND) to OnIncomingCall running in the main thread, median
//     over many calls;
//  2. 30 calls offered at once on a 30-channel controller: all seen and
//     alerted, then all cleared, none lost;
//  3. process CPU time while a registered manager idles.
// Usage: bench_capithread [calls=200] [idle seconds=30]
#include "capi/IsdnManager.h"
#include "common/SimClient.h"
#include "common/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace capi;
using Clock = std::chrono::steady_clock;

namespace {

// Socket path of the simulated exchange, used by main and by the caller threads.
std::string g_socket;

using testcommon::waitFor;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time of the whole process, in seconds.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 30;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    g_socket = (dir.path() + QStringLiteral("/capisim.sock")).toStdString();
    const QString config = dir.path() + QStringLiteral("/capisim.conf");
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // One controller with 30 channels, enough for the burst of 30 calls.
        f.write("controller 30\n");
    }
    qputenv("VELMORA_CAPISIM_SOCKET", QByteArray::fromStdString(g_socket));
    qputenv("VELMORA_CAPISIM_CONFIG", QFile::encodeName(config));
    QCoreApplication app(argc, argv);
    // Points the CAPI library path at the simulator from the temporary directory; failure ends the
    // run.
    if (!testcommon::pointCapiPathAt(dir.path(), QStringLiteral(VELMORA_APP_DIR "/libcapisim.so")))
        return 1;

    FilteringIsdnManager manager;
    // Calls are accepted for the speech service only.
    manager.CallResponse.Services = {cipSpeech};
    std::vector<std::unique_ptr<IsdnLine>> lines;
    bool makeLines = false;
    int seen = 0, cleared = 0;
    Clock::time_point handled;
    // Runs for each offered call: stamps the time and counts it; lines are made only in the burst
    // phase, before that line is left as it is.
    manager.OnIncomingCall = [&](IsdnManager &m, IsdnLineBase *&line, const IsdnController &, RejectValue &) {
        handled = Clock::now();
        ++seen;
        if (!makeLines)
            return;
        auto l = std::make_unique<IsdnLine>();
        l->setManager(&m);
        // Each line answers its incoming call with rvSUSPEND and counts its disconnect in cleared.
        l->OnIncomingCall = [](IsdnLineBase &, const QByteArray &, RejectValue &a) { a = rvSUSPEND; };
        l->OnDisconnect = [&](IsdnLineBase &, uint16_t) { ++cleared; };
        line = l.get();
        // lines keeps each line alive until the burst is over; the manager gets only l.get().
        lines.push_back(std::move(l));
    };
    // The manager must be registered before any call is placed.
    manager.Loaded();
    if (!manager.Registered()) {
        std::fprintf(stderr, "manager did not register\n");
        return 1;
    }

    // 1. latency
    std::vector<double> micros;
    for (int i = 0; i < calls; ++i) {
        const int before = seen;
        Clock::time_point sent;
        // The call is placed from another thread while the main thread waits in waitFor; sent is
        // stamped just before the command.
        std::thread caller([&] {
            sent = Clock::now();
            testcommon::simCommand(g_socket, "call 0301234567 to 4711 cip 1");
        });
        const bool ok = waitFor([&] { return seen > before; }, 5000);
        caller.join();
        if (!ok) {
            std::fprintf(stderr, "call %d not seen\n", i);
            return 1;
        }
        // handled was stamped in the callback; the difference is in microseconds.
        micros.push_back(std::chrono::duration<double, std::micro>(handled - sent).count());
        // Clears the exchange so each measured call is the only one.
        testcommon::simCommand(g_socket, "reset");
    }
    std::sort(micros.begin(), micros.end());
    // Median at size/2 and 90th at size·9/10: for 200 calls, indices 100 and 180.
    std::printf("CONNECT_IND -> OnIncomingCall: median %.1f us, p90 %.1f us, max %.1f us (%d calls)\n",
                micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back(), calls);

    // 2. burst of 30 calls
    makeLines = true;
    // Counting restarts for the burst.
    seen = 0;
    constexpr int kBurst = 30;
    std::vector<int> ids(kBurst);
    const auto start = Clock::now();
    // One thread places all 30 calls back to back, numbers 0301234510 to 0301234539, keeping each
    // call id for the hang-up.
    std::thread caller([&] {
        for (int i = 0; i < kBurst; ++i)
            ids[i] = testcommon::simCallId(
                testcommon::simCommand(g_socket, "call 03012345" + std::to_string(10 + i) + " to 4711 cip 1"));
    });
    const bool allSeen = waitFor([&] { return seen == kBurst; }, 10000);
    caller.join();
    const auto allOffered = Clock::now();
    // Alerted: the exchange has every ALERT_REQ.
    const bool allAlerted = waitFor(
        [&] {
            const std::string calls = testcommon::simCommand(g_socket, "calls");
            size_t n = 0, at = 0;
            // Counts each "answer alert" in the exchange's call list; stepping one past each hit
            // lets the search move on.
            while ((at = calls.find("answer alert", at)) != std::string::npos)
                ++n, ++at;
            return n == kBurst;
        },
        10000);
    const auto alerted = Clock::now();
    // Hangs up every call by its id from a separate thread.
    std::thread hanger([&] {
        for (int id : ids)
            testcommon::simCommand(g_socket, "hangup " + std::to_string(id) + " 0x3490");
    });
    // cleared rises in each line's OnDisconnect.
    const bool allCleared = waitFor([&] { return cleared == kBurst; }, 10000);
    hanger.join();
    const auto end = Clock::now();
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("30 calls at once: %s seen in %.1f ms, %s alerted after %.1f ms, %s cleared after %.1f ms "
                "(seen %d, cleared %d)\n",
                allSeen ? "all" : "NOT all", ms(allOffered - start), allAlerted ? "all" : "NOT all",
                ms(alerted - start), allCleared ? "all" : "NOT all", ms(end - alerted), seen, cleared);
    // The lines are freed before the reset and the idle phase.
    lines.clear();
    testcommon::simCommand(g_socket, "reset");

    // 3. idle CPU time
    const double cpuBefore = cpuSeconds();
    // Runs the event loop for the given seconds, then quits it.
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("idle %d s with a registered manager: %.3f s CPU\n", idleSeconds, cpuSeconds() - cpuBefore);
    // Exit code 1 when any burst check failed.
    return allSeen && allAlerted && allCleared ? 0 : 1;
}
