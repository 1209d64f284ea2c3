// Figures of the SIP line at a real registrar and proxy: the real lurvik
// over libcapisip.so, registered by name at a scratch Kamailio, sippeer
// calling through the proxy. Prints:
//   calls at 20/s: lost, INVITE -> 180 Ringing median and 99th percentile,
//   lurvik's RSS after the first and the second batch;
//   quick registrar restart -> calls ring again (s); registrar gone ->
//   status "not registered" (s), with the default keep-alive (25 s);
//   wrong password: REGISTERs per back-off step.
// Usage: sip_provider_bench [calls per batch]   (default 1000)
#include "common/FreePort.h"
#include "common/ScratchDesk.h"
#include "common/ScratchKamailio.h"
#include "common/WaitFor.h"
#include "platform/AppWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using testcommon::waitFor;

namespace {

// One monitor process with its scratch desk, hosts file and optional peer process against the
// shared registrar; the calls are setUp, start, then rings or callBatch, then stop.
struct Line {
    explicit Line(testcommon::ScratchKamailio &k) : kamailio(k) {}
    testcommon::ScratchKamailio &kamailio;
    testcommon::ScratchDesk desk;
    QTemporaryDir files;
    testcommon::TestProcess monitor, peer;
    QByteArray peerOut;
    // Picked at construction and written into the hive as LocalPort.
    quint16 linePort = testcommon::freeLoopbackPortForBoth();

    bool setUp(const QString &password)
    {
        desk.useRuntimeHere();
        // Any failing step stops the setup; addE2eContacts reports failure as a non-empty string.
        if (!desk.addE2eContacts().isEmpty() || !desk.writeSettings() || !desk.writeMsns({{"620", "B\xFCro"}}))
            return false;
        QFile hosts(files.filePath(QStringLiteral("hosts")));
        if (!hosts.open(QIODevice::WriteOnly))
            return false;
        // Maps the registrar's domain name to loopback, so registering by name reaches the scratch
        // registrar.
        hosts.write(QStringLiteral("127.0.0.1 %1\n").arg(kamailio.domain()).toUtf8());
        hosts.close();
        // Account1 registers user 620 at the registrar's domain and port; only the password
        // differs between the two runs in main.
        return desk.writeHive(testcommon::appDir() + QStringLiteral("/libcapisip.so"),
                              QStringLiteral("[Software\\Capora\\SIP]\nLocalPort=%1\nCountryCode=49\n"
                                             "[Software\\Capora\\SIP\\Account1]\nRegistrar=%2:%3\nUser=620\n"
                                             "Password=%4\nExpires=300\n")
                                  .arg(linePort)
                                  .arg(kamailio.domain())
                                  .arg(kamailio.port())
                                  .arg(password));
    }

    QProcessEnvironment env()
    {
        QProcessEnvironment e = desk.environment();
        e.insert(QStringLiteral("VELMORA_CAPISIP_HOSTS"), files.filePath(QStringLiteral("hosts")));
        // Points the resolver config at a file that setUp never creates, leaving the hosts file as
        // the only name source.
        e.insert(QStringLiteral("VELMORA_CAPISIP_RESOLV_CONF"), files.filePath(QStringLiteral("none")));
        e.insert(QStringLiteral("VELMORA_LURVIK_TIMING"), QStringLiteral("1"));
        return e;
    }

    bool start(bool withPeer)
    {
        monitor.setProcessEnvironment(env());
        monitor.start(testcommon::appDir() + QStringLiteral("/lurvik"), {});
        if (!monitor.waitForStarted(5000))
            return false;
        // Without a peer only the monitor runs, as in the wrong-password run where no calls are
        // placed.
        if (!withPeer)
            return true;
        peer.setProcessEnvironment(env());
        // The peer listens on a free UDP port and sends its calls to the registrar's port, so
        // every call passes through the proxy.
        peer.start(testcommon::appDir() + QStringLiteral("/sippeer"),
                   {QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:%1").arg(testcommon::freeLoopbackPort(testcommon::PortKind::Udp)),
                    QStringLiteral("--target"), QStringLiteral("127.0.0.1:%1").arg(kamailio.port())});
        return peer.waitForStarted(5000);
    }

    QString status() const
    {
        QFile f(desk.runtime + QStringLiteral("/velmora/capisip.status"));
        // An empty string while the file is absent, so status checks fail until the monitor has
        // written it.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Lines sippeer printed since the last call.
    QList<QByteArray> peerLines()
    {
        // Waits at most 1 ms, keeping the polling loops that call this responsive.
        peer.waitForReadyRead(1);
        peerOut += peer.readAllStandardOutput();
        QList<QByteArray> lines;
        int nl;
        // Only complete lines are returned; a trailing partial line stays in peerOut for the next
        // call.
        while ((nl = peerOut.indexOf('\n')) >= 0) {
            lines.append(peerOut.left(nl));
            peerOut.remove(0, nl + 1);
        }
        return lines;
    }

    void say(const QByteArray &line)
    {
        peer.write(line + '\n');
        // Up to 1 s for the command to reach the peer before going on.
        peer.waitForBytesWritten(1000);
    }

    long rssKb() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(monitor.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &l : f.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                return l.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }

    // One ring through the proxy within `ms`; the call is cancelled then.
    bool rings(const QByteArray &tag, int ms)
    {
        // The tag starts every peer line about this call.
        say("call " + tag + " +49301234567 620");
        bool rang = false;
        waitFor([&] {
            for (const QByteArray &l : peerLines())
                rang = rang || l.startsWith(tag + " 180");
            return rang;
        }, ms);
        // Cancelled whether it rang or timed out, so no attempt stays open.
        say("cancel " + tag);
        return rang;
    }

    void stop()
    {
        // Asks the monitor by window message to exit and gives it 15 s.
        platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0);
        monitor.waitForFinished(15000);
        if (peer.state() == QProcess::Running) {
            peer.write("quit\n");
            peer.waitForFinished(5000);
        }
    }
};

int openFiles(qint64 pid)
{
    // One entry per open descriptor of the process.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // Index p·size, capped at the last element: of 1000 values p = 0.99 picks index 990, p = 0.5
    // index 500; an empty list gives -1.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void callBatch(Line &line, int calls, int batch)
{
    std::map<QByteArray, qint64> sent;
    std::vector<double> ringing;
    QElapsedTimer clock;
    clock.start();
    int placed = 0;
    // Runs until all calls are placed and either all have rung or the deadline passes: 50 ms per
    // call plus 10 s, so 60 s for 1000 calls.
    while (placed < calls || (!sent.empty() && clock.elapsed() < qint64(calls) * 50 + 10000)) {
        // 20 per second.
        if (placed < calls && clock.elapsed() >= qint64(placed) * 50) {
            const QByteArray tag = "b" + QByteArray::number(batch) + "c" + QByteArray::number(placed++);
            // Send time in nanoseconds, kept by tag until the ringing arrives.
            sent[tag] = clock.nsecsElapsed();
            line.say("call " + tag + " +49301234567 620");
        }
        for (const QByteArray &l : line.peerLines()) {
            // The first word of each peer line is its call tag.
            const QByteArray tag = l.split(' ').first();
            auto it = sent.find(tag);
            // Lines for unknown or already rung tags, or without " 180 ", are skipped, so only a
            // call's first ringing counts.
            if (it == sent.end() || !l.contains(" 180 "))
                continue;
            // Nanoseconds to milliseconds.
            ringing.push_back(double(clock.nsecsElapsed() - it->second) / 1e6);
            // Only calls that never rang stay in sent; its size is printed as lost.
            sent.erase(it);
            line.say("cancel " + tag);
        }
    }
    std::printf("batch %d: %d calls at 20/s, %zu lost, INVITE -> 180 Ringing median %.1f ms, 99th %.1f ms, "
                "lurvik RSS %ld kB, open files: lurvik %d, sippeer %d\n",
                batch, calls, sent.size(), percentile(ringing, 0.5), percentile(ringing, 0.99), line.rssKb(),
                openFiles(line.monitor.processId()), openFiles(line.peer.processId()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 on bad input, which max lifts to 1 call.
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    // Missing prerequisites skip the run with exit code 0 instead of failing it.
    if (const QString why = testcommon::ScratchKamailio::missing(); !why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    // The registrar knows user 620 with password "secret"; the second run's "wrong" is refused.
    testcommon::ScratchKamailio kamailio({{QStringLiteral("620"), QStringLiteral("secret")}});
    if (const QString why = kamailio.start(); !why.isEmpty()) {
        std::printf("Kamailio: %s\n", qPrintable(why));
        return 1;
    }
    {
        Line line{kamailio};
        if (!line.setUp(QStringLiteral("secret")) || !line.start(true) ||
            !waitFor([&] { return line.status().contains(QStringLiteral("registered 200 OK")); }, 15000)) {
            std::printf("no registration: %s\n%s\n", qPrintable(line.status()), qPrintable(line.monitor.errorOutput()));
            return 1;
        }
        // Sends message 1736 and waits up to 15 s for the monitor to log it as handled before the
        // batches start.
        platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0);
        waitFor([&] { return line.monitor.errorOutput().contains(QStringLiteral("message 1736 handled")); }, 15000);
        callBatch(line, calls, 1);
        // The RSS printed after each batch shows whether memory grows from the first to the
        // second.
        callBatch(line, calls, 2);
        // The driver's state changes and problems, for a batch with losses.
        for (const QString &l : line.monitor.errorOutput().split(QLatin1Char('\n')))
            if (l.startsWith(QLatin1String("capisip:")) && !l.contains(QLatin1String("listening")))
                std::printf("  %s\n", qPrintable(l));

        // A quick restart loses the registration at the registrar.
        kamailio.stop();
        // Restarted at once, so the registrar no longer knows the registration while the line
        // still counts itself registered.
        kamailio.start();
        QElapsedTimer back;
        back.start();
        int n = 0;
        // One attempt per second, each with a fresh tag, until a call rings or 60 s pass; the
        // elapsed time is printed either way.
        while (back.elapsed() < 60000 && !line.rings("r" + QByteArray::number(n++), 1000)) {
        }
        std::printf("registrar restart -> calls ring again: %.1f s\n", double(back.elapsed()) / 1000);
        // Gone: how long the status still says registered.
        kamailio.stop();
        QElapsedTimer gone;
        gone.start();
        // Waits until the status drops "registered" or 60 s pass.
        waitFor([&] { return !line.status().contains(QStringLiteral("registered")); }, 60000);
        std::printf("registrar gone -> status not registered: %.1f s\n", double(gone.elapsed()) / 1000);
        // Brought back before stop, and for the wrong-password run that follows.
        kamailio.start();
        line.stop();
    }
    {
        Line line{kamailio};
        // Counts are taken as differences, since the registrar's figures include the first run.
        const int before = kamailio.registerCount();
        const int firstBefore = int(kamailio.log().count(QStringLiteral("velmora REGISTER <null>")));
        line.setUp(QStringLiteral("wrong"));
        line.start(false);
        // Never true: a fixed 20 s wait while the line retries with the wrong password.
        waitFor([] { return false; }, 20000);
        const int registers = kamailio.registerCount() - before;
        // Each "velmora REGISTER <null>" log line counts as one back-off step; 12 REGISTERs over 4
        // steps print 3.0 per step.
        const int steps = int(kamailio.log().count(QStringLiteral("velmora REGISTER <null>"))) - firstBefore;
        std::printf("wrong password: %d REGISTERs in 20 s, %d back-off steps, %.1f per step\n", registers, steps,
                    steps ? double(registers) / steps : 0.0);
        line.stop();
    }
    return 0;
}
