// The monitor on a SIP line: build/app/lurvik loads libcapisip.so, which
// registers at sippeer on 127.0.0.1; sippeer then places, cancels and ends
// calls, and the day's log file is checked byte for byte.
#include "common/LogRecords.h"
#include "common/RecordChecks.h"
#include "common/ScratchDesk.h"
#include "common/ScratchDns.h"
#include "common/ScratchKamailio.h"
#include "common/ScratchNatRelay.h"
#include "common/FreePort.h"
#include "common/WaitFor.h"
#include "blocklist/BlockRuleStore.h"
#include "platform/AppWindow.h"
#include "shared/CallLog.h"
#include "shared/ContactDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Directory of the built libcapisip.so, sippeer and lurvik, set at build time; every process this
// suite starts and the driver path in each hive are taken from it.
const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);

using testcommon::waitFor;
using Call = testcommon::LoggedCall;

// Fixture that prepares a scratch desk (contacts, settings, MSN 620 and a registry hive that names
// libcapisip.so), then runs sippeer as registrar and caller and lurvik as monitor. Tests steer
// sippeer through its standard input with say() and read its standard output through seen(). Each
// test chooses the order of startPeer and startMonitor itself; startRegistered is the usual
// pairing.
class SipLineE2E : public ::testing::Test {
protected:
    // The desk must be valid before anything is written into it, and both ports must be chosen
    // before writeHive, because the hive text bakes in linePort_ and registrarPort_.
    void SetUp() override
    {
        ASSERT_TRUE(desk_.isValid());
        // This process posts to the monitor's application window too.
        desk_.useRuntimeHere();
        // addE2eContacts reports failure as a non-empty message rather than a bool, and the
        // message is printed when the assertion fails.
        const QString error = desk_.addE2eContacts();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(desk_.writeSettings());
        ASSERT_TRUE(desk_.writeMsns({{"620", "B\xFCro"}}));
        // UDP ports; the driver also opens TCP on its own.
        linePort_ = testcommon::freeLoopbackPortForBoth();
        // sippeer's registrar listens here; the default account points at it with the password the
        // challenge tests expect.
        registrarPort_ = testcommon::freeLoopbackPort(testcommon::PortKind::Udp);
        // Default account; tests that need other account or driver settings call writeHive or
        // writeAccount again before starting the monitor.
        writeHive(QStringLiteral("secret"));
    }

    // Plain registrar account for 620 with a 60-second expiry, where only the password varies,
    // e.g. writeHive("wrong") for the refused-registration test.
    void writeHive(const QString &password)
    {
        writeAccount(QStringLiteral("Registrar=127.0.0.1:%1\nUser=620\nPassword=%2\nExpires=60\n")
                         .arg(registrarPort_)
                         .arg(password));
    }

    // Account1's lines, and more lines for the driver's own section.
    void writeAccount(const QString &accountLines, const QString &driverLines = {})
    {
        // The driver section comes first, then the optional driver lines, then Account1. With
        // linePort_ 5062 and driverLines "RingLimit=2\n" the text reads LocalPort=5062,
        // CountryCode=49, RingLimit=2 and then the account section. The two-argument arg fills %2
        // and %3 in a single pass, so a percent sign inside the account text is not taken as a
        // placeholder.
        ASSERT_TRUE(desk_.writeHive(kAppDir + QStringLiteral("/libcapisip.so"),
                                    QStringLiteral("[Software\\Capora\\SIP]\nLocalPort=%1\nCountryCode=49\n%2"
                                                   "[Software\\Capora\\SIP\\Account1]\n%3")
                                        .arg(linePort_)
                                        .arg(driverLines, accountLines)));
    }

    // Prints output only on failure: sippeer's collected stdout plus any stderr not yet read, and
    // lurvik's error output. A passing run stays quiet.
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "sippeer:\n%s%s\nlurvik:\n%s\n", peerOut_.toUtf8().constData(),
                         peer_.readAllStandardError().constData(), monitorErr().toUtf8().constData());
    }

    // Each child gets the desk's environment with short driver timings (200 ms retry, 1000 ms
    // attempt), so back-off fits into the tests' waits, and lurvik's timing output switched on.
    // extraEnv_ is applied last, so a test or subclass can override any of these, as the provider
    // tests do for the retry time and the trace path.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = desk_.environment();
        e.insert(QStringLiteral("VELMORA_CAPISIP_RETRY_MS"), QStringLiteral("200"));
        e.insert(QStringLiteral("VELMORA_LURVIK_TIMING"), QStringLiteral("1"));
        e.insert(QStringLiteral("VELMORA_CAPISIP_ATTEMPT_MS"), QStringLiteral("1000"));
        // A trace path inherited from the outer shell would leak into every child; ProviderLineE2E
        // sets it again through extraEnv_.
        e.remove(QStringLiteral("VELMORA_CAPISIP_TRACE"));
        for (auto it = extraEnv_.begin(); it != extraEnv_.end(); ++it)
            e.insert(it.key(), it.value());
        return e;
    }

    // sippeer gets the same environment. It listens as registrar on peerHost_:registrarPort_ and
    // sends its calls to peerTarget_, or to the line's own port while peerTarget_ is 0; with
    // peerHost_ "[::1]" the arguments become [::1]:port.
    void startPeer()
    {
        peer_.setProcessEnvironment(env());
        peer_.start(kAppDir + QStringLiteral("/sippeer"),
                    {QStringLiteral("--listen"), QStringLiteral("%1:%2").arg(peerHost_).arg(registrarPort_),
                     QStringLiteral("--target"),
                     QStringLiteral("%1:%2").arg(peerHost_).arg(peerTarget_ ? peerTarget_ : linePort_)});
        ASSERT_TRUE(peer_.waitForStarted(5000));
        // Waiting for "ready" means the registrar exists before the monitor starts registering,
        // unless a test deliberately starts the monitor first.
        ASSERT_TRUE(seen(QStringLiteral("ready")));
    }

    // lurvik runs without arguments and finds the driver through the desk's hive. Only its start
    // is awaited here; registration is checked by the callers.
    void startMonitor()
    {
        monitor_.setProcessEnvironment(env());
        monitor_.start(kAppDir + QStringLiteral("/lurvik"), {});
        ASSERT_TRUE(monitor_.waitForStarted(5000));
    }

    // Both up, the line registered.
    void startRegistered()
    {
        startPeer();
        startMonitor();
        // sippeer prints this only once a REGISTER for 620 has succeeded, challenge included.
        ASSERT_TRUE(seen(QStringLiteral("registered 620"), 15000)) << peerOut_.toStdString();
        // The driver registers before the monitor listens; a message the monitor
        // handles says its start-up, and so its LISTEN, is done.
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
        ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000))
            << monitorErr().toStdString();
    }

    // Everything lurvik wrote to stderr so far; tests search it for log lines, and loops that
    // restart the monitor call forgetErrorOutput between runs.
    QString monitorErr() { return monitor_.errorOutput(); }

    // The driver writes its registration state to capisip.status under the runtime directory. An
    // absent or unreadable file reads as an empty string, so waits on it just keep polling until
    // the file appears.
    QString status() const
    {
        QFile f(desk_.runtime + QStringLiteral("/velmora/capisip.status"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // One command per line on sippeer's standard input, e.g. "call k +49301234567 620" or "cancel
    // k". Waiting for the write flushes the command before the test begins waiting for its answer.
    void say(const QString &line)
    {
        peer_.write((line + QLatin1Char('\n')).toUtf8());
        peer_.waitForBytesWritten(1000);
    }

    // True once sippeer printed a line containing `text`.
    bool seen(const QString &text, int ms = 5000)
    {
        // Polls in 10 ms slices and appends new stdout to peerOut_, so matches accumulate: a line
        // once seen stays seen. That is why every call in a test gets its own tag.
        return waitFor([&] {
            peer_.waitForReadyRead(10);
            peerOut_ += QString::fromUtf8(peer_.readAllStandardOutput());
            return peerOut_.contains(text);
        }, ms);
    }

    // Raw log records from the desk, one per call in the order the calls were logged.
    QList<QByteArray> records() const { return desk_.records(); }

    // A call's record is usually checked twice at the same index, first as ringing ("Anruf") and
    // later with its final status, which shows the record is updated in place rather than
    // appended.
    void expectRecord(int i, const Call &c, int ms = 5000) { testcommon::expectRecord(desk_, i, c, ms); }

    // Closing has to make lurvik exit with code 0 and make the driver unregister at sippeer. Tests
    // whose registration never succeeded post 1735 themselves instead of calling this.
    void closeMonitor()
    {
        // 1735 ends the monitor as its menu does; the driver then unregisters.
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
        EXPECT_TRUE(monitor_.waitForFinished(15000));
        EXPECT_EQ(monitor_.exitCode(), 0);
        EXPECT_TRUE(seen(QStringLiteral("unregistered 620"))) << peerOut_.toStdString();
    }

    testcommon::ScratchDesk desk_;
    // Read by env() when a process starts, so entries must be in place before startPeer or
    // startMonitor.
    QMap<QString, QString> extraEnv_;
    // All sippeer stdout seen so far. It is never cleared, so count() on it gives totals for the
    // whole test.
    QString peerOut_;
    quint16 linePort_ = 0, registrarPort_ = 0;
    quint16 peerTarget_ = 0;  // where sippeer sends its calls; 0 = the line itself
    // Host part of sippeer's listen and target arguments; an IPv6 address needs its brackets here.
    QString peerHost_ = QStringLiteral("127.0.0.1");
    testcommon::TestProcess monitor_, peer_;
};

// Registration goes through a digest challenge: sippeer first prints "register challenge" and then
// "registered 620 60", where 60 matches Expires in the hive.
TEST_F(SipLineE2E, RegistersThroughTheChallengeAndLogsKnownUnknownAndWithheldCallers)
{
    startRegistered();
    EXPECT_TRUE(peerOut_.contains(QStringLiteral("register challenge\nregistered 620 60")))
        << peerOut_.toStdString();
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("registered 200 OK")); }))
        << status().toStdString();

    // Known, from the national number in international form.
    say(QStringLiteral("call k +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("k 180 Ringing")));
    expectRecord(0, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    // Unknown, the asserted identity counts, not the From.
    say(QStringLiteral("call u sip:4711@127.0.0.1 620 pai=sip:+4922199988@127.0.0.1"));
    ASSERT_TRUE(seen(QStringLiteral("u 180 Ringing")));
    expectRecord(1, {10, QStringLiteral("022199988"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    // Cancelling k brings 487 at sippeer and rewrites record 0 in place to "Aufgelegt"; the final
    // count of 3 shows that updates never append.
    say(QStringLiteral("cancel k"));
    ASSERT_TRUE(seen(QStringLiteral("k 487")));
    expectRecord(0, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    // Answered on another phone of the house.
    say(QStringLiteral("cancel u elsewhere"));
    // With "elsewhere" the cancel marks the call as taken on another phone, so the status becomes
    // "Angenommen" instead of "Aufgelegt".
    expectRecord(1, {10, QStringLiteral("022199988"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Angenommen")});
    // The caller "anonymous" is logged with the withheld-number text instead of a number.
    say(QStringLiteral("call w anonymous 620"));
    ASSERT_TRUE(seen(QStringLiteral("w 180 Ringing")));
    expectRecord(2, {10, QStringLiteral("Nummer unterdrückt"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    say(QStringLiteral("cancel w"));
    expectRecord(2, {10, QStringLiteral("Nummer unterdrückt"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    EXPECT_EQ(records().size(), 3);
    closeMonitor();
}

// A registrar over TCP as RFC 5626 sees it, small enough to steer: it answers
// every request with 200 OK and each CRLF ping with a pong; it may drop its
// connections, as a NAT that forgot the binding or a restarted registrar.
// Served without an event loop: the helpers' waits run none of their own.
class FlowRegistrar {
public:
    // Listens on the loopback address at the given port; ok records whether listen succeeded, and
    // the test asserts it before serving.
    explicit FlowRegistrar(quint16 port) { ok = server_.listen(QHostAddress::LocalHost, port); }

    bool ok = false;
    // Number of double-CRLF keep-alives answered so far.
    int pings = 0;
    // The head of each REGISTER received, up to and including its last header line, in arrival
    // order.
    QList<QByteArray> registers;

    // Reads what came; answers it.
    void serve()
    {
        // Zero timeouts: serve only takes what has already arrived, so the test's wait loop has to
        // call it again and again to make progress.
        server_.waitForNewConnection(0);
        while (QTcpSocket *c = server_.nextPendingConnection())
            connections_.append(c);
        for (QTcpSocket *c : connections_) {
            // A buffer per connection, because TCP may split or join requests; bytes wait here
            // until a complete head ending in an empty line is present.
            QByteArray &in = buffers_[c];
            c->waitForReadyRead(0);
            in += c->readAll();
            while (true) {
                // A keep-alive ping is CRLFCRLF at the front of the buffer. It is answered with a
                // single CRLF pong and consumed, and the loop then looks for more.
                if (in.startsWith("\r\n\r\n")) {
                    ++pings;
                    in.remove(0, 4);
                    c->write("\r\n");
                    continue;
                }
                const qsizetype end = in.indexOf("\r\n\r\n");
                // end is -1 while no empty line has arrived yet, and a lone CRLF at the front may
                // be the first half of a ping still on its way. Both cases wait for more bytes: a
                // buffer holding just "\r\n" stops here, while "\r\n\r\n" was already taken above
                // as a ping.
                if (end <= 0 || in.startsWith("\r\n"))
                    break;
                // left(end + 2) keeps the last header's CRLF and drops the empty line; removing
                // end + 4 bytes consumes both.
                const QByteArray request = in.left(end + 2);
                in.remove(0, end + 4);
                if (request.startsWith("REGISTER "))
                    registers.append(request);
                // Every complete request is answered with 200 OK, whether it is a REGISTER or not.
                c->write(answer(request));
            }
        }
    }

    // Aborts every accepted connection at once and forgets their buffers. The listening socket
    // stays open, so the driver's new connection is accepted by the next serve().
    void dropFlows()
    {
        for (QTcpSocket *c : connections_)
            c->abort();
        qDeleteAll(connections_);
        connections_.clear();
        buffers_.clear();
    }

private:
    // Builds the response by copying the Via, From, Call-ID, CSeq and Contact lines and adding a
    // fixed tag to To. Header names are compared in lower case, so "CSeq" and "cseq" both match;
    // compact one-letter forms are not copied.
    static QByteArray answer(const QByteArray &request)
    {
        QByteArray out = "SIP/2.0 200 OK\r\n";
        // Splitting on '\n' and trimming removes each '\r', so every copied line gets its CRLF
        // back when it is appended.
        for (const QByteArray &line : request.split('\n')) {
            const QByteArray l = line.trimmed();
            const QByteArray name = l.left(l.indexOf(':')).toLower();
            if (name == "to")
                out += l + ";tag=flow1\r\n";
            else if (name == "via" || name == "from" || name == "call-id" || name == "cseq" || name == "contact")
                out += l + "\r\n";
        }
        return out + "Content-Length: 0\r\n\r\n";
    }

    QTcpServer server_;
    QList<QTcpSocket *> connections_;
    QMap<QTcpSocket *, QByteArray> buffers_;
};

// The registrar here is served by hand, so only the monitor is started, not sippeer. serveUntil
// interleaves serve() with the test's condition, so the driver's requests are answered while the
// test waits.
TEST_F(SipLineE2E, AFlowOverTcpCarriesTheInstanceIsKeptByCrlfPingsAndRegisteredAgainWhenItBreaks)
{
    const quint16 port = testcommon::freeLoopbackPort(testcommon::PortKind::Tcp);
    FlowRegistrar registrar(port);
    ASSERT_TRUE(registrar.ok);
    // KeepAlive=1 asks for pings, while the 600-second expiry keeps any refresh out of the test's
    // time span. A second REGISTER can therefore only come from the broken flow.
    writeAccount(QStringLiteral("Registrar=127.0.0.1:%1\nUser=620\nTransport=tcp\nKeepAlive=1\nExpires=600\n").arg(port));
    startMonitor();
    auto serveUntil = [&](const std::function<bool()> &done, int ms) {
        return waitFor([&] {
            registrar.serve();
            return done();
        }, ms);
    };
    ASSERT_TRUE(serveUntil([&] { return !registrar.registers.isEmpty(); }, 15000)) << monitorErr().toStdString();
    // The Contact names this phone's instance, kept beside the registry hive.
    QFile idFile(desk_.registry + QStringLiteral("/capisip.instance"));
    ASSERT_TRUE(idFile.open(QIODevice::ReadOnly));
    // The trimmed file content is the instance URN, and the same string has to appear in every
    // REGISTER's Contact.
    const QByteArray id = idFile.readAll().trimmed();
    EXPECT_TRUE(id.startsWith("urn:uuid:")) << id.constData();
    const QByteArray first = registrar.registers.first();
    EXPECT_TRUE(first.contains(";transport=tcp>;expires=600;reg-id=1;+sip.instance=\"<" + id + ">\"\r\n"))
        << first.constData();
    EXPECT_TRUE(first.contains("Supported: outbound, path\r\n")) << first.constData();

    // A ping, answered: the one registration stands. (The stack pings at
    // most every 16 to 20 s, however short KeepAlive is.)
    ASSERT_TRUE(serveUntil([&] { return registrar.pings >= 1; }, 25000)) << monitorErr().toStdString();
    // A condition that is never true just keeps serving for 500 ms, so any REGISTER sent in
    // reaction to the ping would be counted before the check.
    serveUntil([] { return false; }, 500);
    EXPECT_EQ(registrar.registers.size(), 1);
    EXPECT_TRUE(status().contains(QStringLiteral("registered 200 OK"))) << status().toStdString();

    // The flow breaks: the line registers anew at once, as the same instance.
    registrar.dropFlows();
    // Five seconds is short next to the 600-second expiry, so a second REGISTER within it shows
    // that the driver reacted to the lost connection.
    ASSERT_TRUE(serveUntil([&] { return registrar.registers.size() >= 2; }, 5000)) << monitorErr().toStdString();
    EXPECT_TRUE(monitorErr().contains(QStringLiteral("Account1 flow to the registrar lost"))) << monitorErr().toStdString();
    EXPECT_TRUE(registrar.registers.last().contains("+sip.instance=\"<" + id + ">\""));
    ASSERT_TRUE(serveUntil([&] { return status().contains(QStringLiteral("registered 200 OK")); }, 5000));
    // The monitor has to survive the lost flow.
    EXPECT_EQ(monitor_.state(), QProcess::Running);
}

TEST_F(SipLineE2E, MarkedCallerIsDeclinedAndOtherNumbersAndStrangersAreLeftAlone)
{
    startRegistered();
    // Declined, never answered: a 603 stops every phone of the account ringing
    // (how fast is measured by bench/capisip).
    say(QStringLiteral("call spam +49800123456 620"));
    // The line rejects without ever answering; the record keeps the marked contact's name with
    // status "Abgelehnt (a)".
    ASSERT_TRUE(seen(QStringLiteral("spam 603 Decline"))) << peerOut_.toStdString();
    EXPECT_FALSE(peerOut_.contains(QStringLiteral("spam 200")));
    expectRecord(0, {10, QStringLiteral("Gewinnspiel-Hotline"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Abgelehnt (a)")});

    // A number not in the MSN list: nobody takes it, the other phones ring on.
    say(QStringLiteral("call other +49301234567 621"));
    // Of the MSNs only 620 was written to the desk, so 621 is answered with 480 and creates no
    // record; the final count of 3 confirms this.
    ASSERT_TRUE(seen(QStringLiteral("other 480 Temporarily Unavailable")));
    // An address other than the registrar's never reaches the monitor.
    say(QStringLiteral("call stranger +49301234567 620 src=127.0.0.2"));
    ASSERT_TRUE(seen(QStringLiteral("stranger 403 Forbidden")));

    // Two at once, the first ended by the caller after the second came in.
    say(QStringLiteral("call a +49301234567 620"));
    // Because the calls above logged nothing beyond record 0, call a gets record 1 and call b gets
    // record 2.
    say(QStringLiteral("call b 0221555 620"));
    ASSERT_TRUE(seen(QStringLiteral("a 180")) && seen(QStringLiteral("b 180")));
    expectRecord(2, {10, QStringLiteral("0221555"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    say(QStringLiteral("cancel a"));
    say(QStringLiteral("cancel b"));
    ASSERT_TRUE(seen(QStringLiteral("a 487")) && seen(QStringLiteral("b 487")));
    expectRecord(1, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    expectRecord(2, {10, QStringLiteral("0221555"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    EXPECT_EQ(records().size(), 3);
    closeMonitor();
}

TEST_F(SipLineE2E, RegistrarDownAtStartIsRetriedUntilItAnswers)
{
    // The monitor starts before any registrar exists, so the status has to show "failed" first;
    // the retry, with its 200 ms base from env(), then registers once sippeer is up.
    startMonitor();
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("failed")); }, 15000))
        << status().toStdString();
    startPeer();
    ASSERT_TRUE(seen(QStringLiteral("registered 620"), 15000)) << peerOut_.toStdString();
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("registered 200 OK")); }))
        << status().toStdString();
    // A fax offer (T.38 only) arrives as fax group 2/3.
    say(QStringLiteral("call f +4922199988 620 fax"));
    ASSERT_TRUE(seen(QStringLiteral("f 180 Ringing")));
    // The fax offer's record carries 11 in its first field, where the voice calls in these tests
    // carry 10.
    expectRecord(0, {11, QStringLiteral("022199988"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    say(QStringLiteral("cancel f"));
    expectRecord(0, {11, QStringLiteral("022199988"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    // Closing while a call rings leaves it to the other phones.
    say(QStringLiteral("call open +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("open 180 Ringing")));
    closeMonitor();
    // After the monitor has gone, the call that was still ringing is answered with 480 towards the
    // caller.
    EXPECT_TRUE(seen(QStringLiteral("open 480"))) << peerOut_.toStdString();
}

TEST_F(SipLineE2E, AWrongPasswordShowsTheRegistrarsAnswerAndIsTriedAgain)
{
    // sippeer refuses this password, so the driver never registers.
    writeHive(QStringLiteral("wrong"));
    startPeer();
    startMonitor();
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("failed 403 Forbidden")); }, 15000))
        << status().toStdString();
    // The status line begins with the account, the user and the registrar host, and the port
    // follows.
    EXPECT_TRUE(status().startsWith(QStringLiteral("Account1 620@127.0.0.1:"))) << status().toStdString();
    // Retried with back-off: the registrar sees the account again.
    const int refusals = int(peerOut_.count(QStringLiteral("register refused")));
    ASSERT_TRUE(waitFor([&] {
        // A 10 ms seen() only pulls new stdout into peerOut_; its result is ignored.
        seen(QStringLiteral("register refused"), 10);
        return peerOut_.count(QStringLiteral("register refused")) > refusals;
    }, 10000)) << peerOut_.toStdString();
    // Not closeMonitor: nothing was registered, so there is no "unregistered 620" to wait for.
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
    EXPECT_TRUE(monitor_.waitForFinished(15000));
}

TEST_F(SipLineE2E, CallerBlockedByARuleIsDeclinedAsAMarkedCallerAndSilentRulesRingOn)
{
    {
        // The rules are written straight into the contact database before lurvik starts: 0900*
        // declines as "Werbung", and +44* with "still" only names the caller. The block closes the
        // database again before the monitor opens it.
        ContactDatabase contacts(ContactDatabaseRole::Viewer, desk_.app + QStringLiteral("/ads/contact.add"));
        contacts.openDatabase();
        const ParsedBlockList list = parseBlockList("0900*;Werbung\n+44*;Callcenter;still\n", NumberNormaliser());
        BlockRuleStore(&contacts.databaseConnection).importLines(list.lines, NumberNormaliser());
    }
    startRegistered();
    // Waiting for both rules to be read keeps the first call from arriving before the rules apply.
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("block rules read: 2")); }))
        << monitorErr().toStdString();
    // Declined as the marked caller is (see above).
    say(QStringLiteral("call blocked +499005551234 620"));
    // +499005551234 with country code 49 becomes 09005551234, which matches 0900*, so the call is
    // declined with 603 like a marked caller.
    ASSERT_TRUE(seen(QStringLiteral("blocked 603 Decline"))) << peerOut_.toStdString();
    EXPECT_FALSE(peerOut_.contains(QStringLiteral("blocked 200")));
    ASSERT_TRUE(waitFor([&] { return !records().isEmpty(); }));
    CallLogRecord item = CallLogRecord::decode(records()[0].constData());
    EXPECT_EQ(item.CallerName, QStringLiteral("Werbung"));
    EXPECT_EQ(item.Status, QStringLiteral("Abgelehnt (a)"));

    // +442079460018 matches +44*, a silent rule: it rings with 180 and is logged under the rule's
    // name with status "Anruf".
    say(QStringLiteral("call quiet +442079460018 620"));
    ASSERT_TRUE(seen(QStringLiteral("quiet 180")));
    ASSERT_TRUE(waitFor([&] { return records().size() >= 2; }));
    item = CallLogRecord::decode(records()[1].constData());
    EXPECT_EQ(item.CallerName, QStringLiteral("Callcenter"));
    EXPECT_EQ(item.Status, QStringLiteral("Anruf"));
    // Only the rejected call had its alert, as a marked caller has.
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("alert shown")); }));
    waitFor([] { return false; }, 300); // time for a wrong alert to show
    // Exactly one alert, that of the declined call, counted after the pause above.
    EXPECT_EQ(monitorErr().count(QStringLiteral("alert shown")), 1) << monitorErr().toStdString();
    say(QStringLiteral("cancel quiet"));
    ASSERT_TRUE(seen(QStringLiteral("quiet 487")));
    closeMonitor();
}

TEST_F(SipLineE2E, ACallNobodyAnswersEndsAtTheRingLimit)
{
    writeAccount(QStringLiteral("Registrar=127.0.0.1:%1\nUser=620\nPassword=secret\nExpires=60\n").arg(registrarPort_),
                 QStringLiteral("RingLimit=2\n"));
    startRegistered();
    say(QStringLiteral("call long +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("long 180 Ringing")));
    expectRecord(0, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    // Towards the caller 480; the record gets the outcome of an unanswered call.
    ASSERT_TRUE(seen(QStringLiteral("long 480 Temporarily Unavailable"), 6000)) << peerOut_.toStdString();
    // The expected status includes its trailing space, since the record is compared exactly.
    expectRecord(0, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("No answer from ")});
    closeMonitor();
}

TEST_F(SipLineE2E, AnIpv6RegistrarKeepsItsBrackets)
{
    // The registrar is given as [::1]:port and sippeer listens on [::1]. The call comes from ::1,
    // which has to count as the registrar's address so that it is not refused with 403 as the
    // stranger above was.
    writeAccount(QStringLiteral("Registrar=[::1]:%1\nUser=620\nPassword=secret\nExpires=60\n").arg(registrarPort_));
    peerHost_ = QStringLiteral("[::1]");
    startRegistered();
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("registered 200 OK")); })) << status().toStdString();
    say(QStringLiteral("call v6 +49301234567 620 src=::1"));
    ASSERT_TRUE(seen(QStringLiteral("v6 180 Ringing"))) << peerOut_.toStdString();
    expectRecord(0, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    say(QStringLiteral("cancel v6"));
    ASSERT_TRUE(seen(QStringLiteral("v6 487")));
    closeMonitor();
}

TEST_F(SipLineE2E, CallsBeyondTheChannelsAreBusy)
{
    // Channels=2 caps simultaneous calls: a and b take both, c is refused with 486, and d fits
    // again once a has been cancelled. Three records, since c never reached the monitor.
    writeAccount(QStringLiteral("Registrar=127.0.0.1:%1\nUser=620\nPassword=secret\nExpires=60\nChannels=2\n")
                     .arg(registrarPort_));
    startRegistered();
    say(QStringLiteral("call a +49301234567 620"));
    say(QStringLiteral("call b 0221555 620"));
    ASSERT_TRUE(seen(QStringLiteral("a 180")) && seen(QStringLiteral("b 180")));
    say(QStringLiteral("call c 0221666 620"));
    ASSERT_TRUE(seen(QStringLiteral("c 486 Busy Here"))) << peerOut_.toStdString();
    say(QStringLiteral("cancel a"));
    ASSERT_TRUE(seen(QStringLiteral("a 487")));
    // A channel is free again.
    say(QStringLiteral("call d 0221777 620"));
    ASSERT_TRUE(seen(QStringLiteral("d 180")));
    EXPECT_TRUE(waitFor([&] { return records().size() == 3; })) << records().size();
    closeMonitor();
}

// The same line at a real registrar and proxy (Kamailio), found by its name
// through a hosts file; sippeer calls through the proxy.
class ProviderLineE2E : public SipLineE2E {
protected:
    using NatHandling = testcommon::ScratchKamailio::NatHandling;
    // Chooses how the registrar treats addresses behind NAT; the default has it handle
    // registrations with FixRegistrations, while NatLineE2E passes None.
    explicit ProviderLineE2E(NatHandling nat = NatHandling::FixRegistrations)
        : kamailio_({{QStringLiteral("620"), QStringLiteral("secret")}}, nat)
    {
    }

    void SetUp() override
    {
        if (const QString why = testcommon::ScratchKamailio::missing(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        SipLineE2E::SetUp();
        const QString error = kamailio_.start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(files_.isValid());
        const QString hosts = files_.filePath(QStringLiteral("hosts"));
        QFile f(hosts);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("127.0.0.1 localhost\n127.0.0.1 %1 proxy\n").arg(kamailio_.domain()).toUtf8());
        f.close();
        extraEnv_.insert(QStringLiteral("VELMORA_CAPISIP_HOSTS"), hosts);
        // No name server: every name must come from the hosts file.
        extraEnv_.insert(QStringLiteral("VELMORA_CAPISIP_RESOLV_CONF"), files_.filePath(QStringLiteral("none")));
        extraEnv_.insert(QStringLiteral("VELMORA_CAPISIP_TRACE"), files_.filePath(QStringLiteral("trace")));
        peerTarget_ = kamailio_.port();
    }

    // The base dump comes first; on failure it adds the last 4000 characters of the registrar's
    // log and the last 20000 bytes of the driver trace.
    void TearDown() override
    {
        SipLineE2E::TearDown();
        if (!HasFailure())
            return;
        QFile trace(files_.filePath(QStringLiteral("trace")));
        trace.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "kamailio:\n%s\ndriver trace:\n%s\n", kamailio_.log().right(4000).toUtf8().constData(),
                     trace.readAll().right(20000).constData());
    }

    void writeProviderAccount(const QString &transport, const QString &more = {})
    {
        // Only tls uses the registrar's separate TLS port; udp, tcp and anything else, such as
        // sctp, use the plain port.
        const quint16 port = transport == QLatin1String("tls") ? kamailio_.tlsPort() : kamailio_.port();
        writeAccount(QStringLiteral("Registrar=%1:%2\nTransport=%3\nUser=620\nPassword=secret\nExpires=60\n%4")
                         .arg(kamailio_.domain())
                         .arg(port)
                         .arg(transport, more));
    }

    // Registration at the provider can take longer than on the loopback peer, hence the 15 s
    // default.
    bool registeredAtProvider(int ms = 15000)
    {
        return waitFor([&] { return status().contains(QStringLiteral("registered 200 OK")); }, ms);
    }

    testcommon::ScratchKamailio kamailio_;
    QTemporaryDir files_;
};

// One sippeer serves all three transports. lurvik is started and closed once per transport with
// the hive rewritten in between, and call runs on across the runs, so each call has its own tag
// (p0, p1, p2) and its own record index.
TEST_F(ProviderLineE2E, RegistersByNameOverEachTransportAndTakesCallsThroughTheProxy)
{
    const struct {
        const char *transport;
        QString more;
    } cases[] = {
        {"udp", {}},
        {"tcp", {}},
        {"tls", QStringLiteral("CAFile=%1\n").arg(kamailio_.caFile())},
    };
    startPeer();
    int call = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.transport);
        writeProviderAccount(QString::fromLatin1(c.transport), c.more);
        startMonitor();
        ASSERT_TRUE(registeredAtProvider()) << status().toStdString() << monitorErr().toStdString();
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
        // The same start-up check as startRegistered: once 1736 is handled, the monitor is ready
        // for calls.
        ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000));
        const QString tag = QStringLiteral("p%1").arg(call);
        say(QStringLiteral("call %1 +49301234567 620").arg(tag));
        ASSERT_TRUE(seen(tag + QStringLiteral(" 180 Ringing"))) << peerOut_.toStdString();
        expectRecord(call, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                            QStringLiteral("Anruf")});
        say(QStringLiteral("cancel %1").arg(tag));
        ASSERT_TRUE(seen(tag + QStringLiteral(" 487")));
        expectRecord(call, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                            QStringLiteral("Aufgelegt")});
        ++call;
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
        ASSERT_TRUE(monitor_.waitForFinished(15000));
        // Cleared so the next transport's log checks see only that run.
        monitor_.forgetErrorOutput();
    }
}

TEST_F(ProviderLineE2E, TlsRefusesAServerOutsideTheTrustedCasAndAnUnknownTransportIsAnError)
{
    const struct {
        const char *transport;
        QString more, status;
    } cases[] = {
        {"tls", QStringLiteral("CAFile=%1\n").arg(kamailio_.otherCaFile()), QStringLiteral("failed (TLS connection failed")},
        {"sctp", {}, QStringLiteral("failed (unknown transport: sctp)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.transport);
        writeProviderAccount(QString::fromLatin1(c.transport), c.more);
        startMonitor();
        ASSERT_TRUE(waitFor([&] { return status().contains(c.status); }, 15000)) << status().toStdString();
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
        ASSERT_TRUE(monitor_.waitForFinished(15000));
    }
    // Nothing was registered in plain text or otherwise.
    EXPECT_EQ(kamailio_.registerCount(), 0);
}

TEST_F(ProviderLineE2E, AWrongPasswordCostsTwoRegistersPerAttempt)
{
    // The retry is raised to 1500 ms so the attempts can be counted apart: each attempt is one
    // REGISTER plus one answering the 401 challenge, giving 2 after the first attempt and 4 after
    // the second.
    extraEnv_.insert(QStringLiteral("VELMORA_CAPISIP_RETRY_MS"), QStringLiteral("1500"));
    writeAccount(QStringLiteral("Registrar=%1:%2\nUser=620\nPassword=wrong\nExpires=60\n")
                     .arg(kamailio_.domain())
                     .arg(kamailio_.port()));
    startMonitor();
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("failed 401 Unauthorized")); }, 30000))
        << status().toStdString();
    // The request and the answer to the challenge; the next attempt only after the back-off.
    testcommon::waitFor([] { return false; }, 500);
    // Still 2 after 500 ms, well inside the 1500 ms back-off.
    EXPECT_EQ(kamailio_.registerCount(), 2);
    ASSERT_TRUE(waitFor([&] { return kamailio_.registerCount() >= 4; }, 10000));
    testcommon::waitFor([] { return false; }, 500);
    // 4 and not more: the third attempt is still a back-off away.
    EXPECT_EQ(kamailio_.registerCount(), 4);
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
    EXPECT_TRUE(monitor_.waitForFinished(15000));
}

TEST_F(ProviderLineE2E, ARegistrarRestartIsNoticedAndTheLineRegistersAgain)
{
    writeProviderAccount(QStringLiteral("udp"), QStringLiteral("KeepAlive=1\n"));
    startPeer();
    startMonitor();
    ASSERT_TRUE(registeredAtProvider()) << status().toStdString();
    // A quick restart forgets the registration: the next check notices.
    kamailio_.stop();
    ASSERT_TRUE(kamailio_.start().isEmpty());
    // Counted after the restart, so only a REGISTER that reached the new instance raises it.
    const int before = kamailio_.registerCount();
    // Within the 30 s a user may wait; usually a few seconds.
    ASSERT_TRUE(waitFor([&] { return kamailio_.registerCount() > before; }, 25000)) << monitorErr().toStdString();
    ASSERT_TRUE(registeredAtProvider());
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000));
    say(QStringLiteral("call r1 +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("r1 180 Ringing"))) << peerOut_.toStdString();
    say(QStringLiteral("cancel r1"));
    ASSERT_TRUE(seen(QStringLiteral("r1 487")));
    // Down for a while: the status says so, and the line is back soon after.
    kamailio_.stop();
    // This time the registrar stays down, so the status turns to failed.
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("failed")); }, 10000)) << status().toStdString();
    // The monitor's tray says it, with one message for the loss.
    const QString lost = QStringLiteral("lurvik: tray message: Leitung: nicht angemeldet (no answer)");
    EXPECT_TRUE(waitFor([&] { return monitorErr().contains(lost); }, 3000)) << monitorErr().toStdString();
    ASSERT_TRUE(kamailio_.start().isEmpty());
    ASSERT_TRUE(registeredAtProvider(20000)) << status().toStdString();
    EXPECT_TRUE(waitFor([&] {
        // The "angemeldet" line has to come after the last loss message, so the recovery is
        // reported after the loss.
        return monitorErr().lastIndexOf(QStringLiteral("lurvik: Leitung: angemeldet\n")) > monitorErr().lastIndexOf(lost);
    }, 3000)) << monitorErr().toStdString();
    // Exactly one loss message, although attempts keep failing while the registrar is down.
    EXPECT_EQ(monitorErr().count(lost), 1);
    say(QStringLiteral("call r2 +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("r2 180 Ringing"))) << peerOut_.toStdString();
    say(QStringLiteral("cancel r2"));
    ASSERT_TRUE(seen(QStringLiteral("r2 487")));
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
    EXPECT_TRUE(monitor_.waitForFinished(15000));
}

TEST_F(ProviderLineE2E, ANameUnknownAtFirstIsAskedAgainAndItsSrvRecordLeadsToTheRegistrar)
{
    // No port: the SRV record names it. At first neither the hosts file nor
    // a name server knows the name.
    QFile hosts(files_.filePath(QStringLiteral("hosts")));
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hosts.write("127.0.0.1 localhost\n");
    hosts.close();
    // The registrar is given by domain alone, without a port, and the hosts file no longer knows
    // it.
    writeAccount(QStringLiteral("Registrar=%1\nUser=620\nPassword=secret\nExpires=60\n").arg(kamailio_.domain()));
    startPeer();
    startMonitor();
    ASSERT_TRUE(waitFor([&] {
        return status().contains(QStringLiteral("failed (registrar address unknown: %1)").arg(kamailio_.domain()));
    }, 15000)) << status().toStdString();
    // Two SRV records for the UDP service: priority 0 points at the registrar's port through
    // proxy1, priority 10 at port 9 on dead. The lower priority value is preferred, so
    // registration works only if proxy1 is chosen.
    testcommon::ScratchDns dns({
        {"_sip._udp.sip.velmora.test", "SRV", "10 0 9 dead.velmora.test"},
        {"_sip._udp.sip.velmora.test", "SRV", "0 0 " + std::to_string(kamailio_.port()) + " proxy1.velmora.test"},
        {"proxy1.velmora.test", "A", "127.0.0.1"},
        {"dead.velmora.test", "A", "127.0.0.1"},
    });
    ASSERT_NE(dns.port(), 0);
    QFile resolv(files_.filePath(QStringLiteral("none")));
    ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
    // Written only now, so the driver has to read the resolver file again on a later attempt to
    // find this name server.
    resolv.write(QStringLiteral("nameserver 127.0.0.1:%1\n").arg(dns.port()).toUtf8());
    resolv.close();
    // The next attempt comes after the back-off (at most 20 s) the failures so far have built up.
    ASSERT_TRUE(registeredAtProvider(45000)) << status().toStdString();
    // The name server was actually asked; the hosts file alone could not have resolved the domain.
    EXPECT_GT(dns.questions(), 0);
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000));
    say(QStringLiteral("call s +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("s 180 Ringing"))) << peerOut_.toStdString();
    say(QStringLiteral("cancel s"));
    ASSERT_TRUE(seen(QStringLiteral("s 487")));
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
    EXPECT_TRUE(monitor_.waitForFinished(15000));
}

TEST_F(ProviderLineE2E, MarkedAndBlockedCallersAreDeclinedThroughTheProxyAndSilentRulesRingOn)
{
    {
        ContactDatabase contacts(ContactDatabaseRole::Viewer, desk_.app + QStringLiteral("/ads/contact.add"));
        contacts.openDatabase();
        const ParsedBlockList list = parseBlockList("0900*;Werbung\n+44*;Callcenter;still\n", NumberNormaliser());
        BlockRuleStore(&contacts.databaseConnection).importLines(list.lines, NumberNormaliser());
    }
    writeProviderAccount(QStringLiteral("udp"));
    startPeer();
    startMonitor();
    ASSERT_TRUE(registeredAtProvider()) << status().toStdString();
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000));
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("block rules read: 2")); }))
        << monitorErr().toStdString();
    // The caller sits behind the proxy; the 603 reaches it through the proxy,
    // which acknowledges it to the line.
    const struct {
        // callerName is the rule's name, or empty for the marked contact; caller is what the
        // record shows, the contact's name for the marked number and the national form 09005551234
        // for the blocked one.
        const char *tag, *number, *callerName, *caller;
    } declined[] = {
        {"spam", "+49800123456", "", "Gewinnspiel-Hotline"},
        {"blocked", "+499005551234", "Werbung", "09005551234"},
    };
    int record = 0;
    for (const auto &c : declined) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromLatin1(c.tag);
        say(QStringLiteral("call %1 %2 620 src=127.0.0.2").arg(tag, QLatin1String(c.number)));
        ASSERT_TRUE(seen(tag + QStringLiteral(" 603 Decline"))) << peerOut_.toStdString();
        EXPECT_FALSE(peerOut_.contains(tag + QStringLiteral(" 200")));
        ASSERT_TRUE(waitFor([&] { return records().size() > record; }));
        const CallLogRecord item = CallLogRecord::decode(records()[record].constData());
        EXPECT_EQ(item.CallerName, QString::fromUtf8(c.callerName));
        EXPECT_EQ(item.Caller, QString::fromUtf8(c.caller));
        EXPECT_EQ(item.Status, QStringLiteral("Abgelehnt (a)"));
        ++record;
    }
    // The proxy's ACK for each 603 has to be accepted by the line.
    EXPECT_FALSE(monitorErr().contains(QStringLiteral("refused ACK"))) << monitorErr().toStdString();

    say(QStringLiteral("call quiet +442079460018 620 src=127.0.0.2"));
    ASSERT_TRUE(seen(QStringLiteral("quiet 180"))) << peerOut_.toStdString();
    ASSERT_TRUE(waitFor([&] { return records().size() == 3; }));
    const CallLogRecord quiet = CallLogRecord::decode(records()[2].constData());
    EXPECT_EQ(quiet.CallerName, QStringLiteral("Callcenter"));
    EXPECT_EQ(quiet.Status, QStringLiteral("Anruf"));
    // The two declined calls had their alert, the silent one none.
    waitFor([] { return false; }, 300);
    // Two alerts, one per declined call; the silent rule's call adds none.
    EXPECT_EQ(monitorErr().count(QStringLiteral("alert shown")), 2) << monitorErr().toStdString();
    say(QStringLiteral("cancel quiet"));
    ASSERT_TRUE(seen(QStringLiteral("quiet 487")));
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
    EXPECT_TRUE(monitor_.waitForFinished(15000));
}

TEST_F(ProviderLineE2E, AnOutboundProxyCarriesTheRegistrationAndTheCalls)
{
    // Only the proxy's name is known here; the registrar's domain is not.
    QFile hosts(files_.filePath(QStringLiteral("hosts")));
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hosts.write("127.0.0.1 outbound.velmora.test\n");
    hosts.close();
    writeAccount(QStringLiteral("Registrar=%1\nOutboundProxy=outbound.velmora.test:%2\nUser=620\nPassword=secret\n"
                                "Expires=60\n")
                     .arg(kamailio_.domain())
                     .arg(kamailio_.port()));
    startPeer();
    startMonitor();
    ASSERT_TRUE(registeredAtProvider()) << status().toStdString();
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000));
    say(QStringLiteral("call o +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("o 180 Ringing"))) << peerOut_.toStdString();
    say(QStringLiteral("cancel o"));
    ASSERT_TRUE(seen(QStringLiteral("o 487")));
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
    EXPECT_TRUE(monitor_.waitForFinished(15000));
}

// Behind a NAT, at a registrar that does not put the address it saw into
// the Contact itself: only the address the phone registers reaches it.
class NatLineE2E : public ProviderLineE2E {
protected:
    // NatHandling::None: the registrar keeps whatever Contact the phone sends, so only the address
    // the driver puts there decides where calls go.
    NatLineE2E() : ProviderLineE2E(NatHandling::None) {}
};

TEST_F(NatLineE2E, TheAddressSeenOutsideIsRegisteredAndCallsComeThroughTheBinding)
{
    const struct {
        const char *name;
        bool phoneIgnoresSeenAddress;
    } cases[] = {
        {"learns the seen address", false},
        // The fault the learning prevents: the phone's own address is
        // registered, and the calls bypass the binding (behind a real NAT
        // they would go nowhere).
        {"ignores the seen address", true},
    };
    startPeer();
    int call = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new relay for each case sits between line and registrar: the line registers to
        // phonePort(), and the registrar sees the traffic as coming from outsidePort(). The case
        // flag is passed to the relay for the run in which the phone's own address ends up
        // registered.
        testcommon::ScratchNatRelay relay(kamailio_.port(), c.phoneIgnoresSeenAddress);
        ASSERT_NE(relay.phonePort(), 0);
        writeAccount(QStringLiteral("Registrar=%1:%2\nUser=620\nPassword=secret\nExpires=60\n")
                         .arg(kamailio_.domain())
                         .arg(relay.phonePort()));
        startMonitor();
        ASSERT_TRUE(registeredAtProvider()) << status().toStdString() << monitorErr().toStdString();
        // When the seen address is learned, the Contact has to carry the relay's outside port and
        // not linePort_; when it is ignored, the reverse.
        const quint16 contactPort = c.phoneIgnoresSeenAddress ? linePort_ : relay.outsidePort();
        const quint16 otherPort = c.phoneIgnoresSeenAddress ? relay.outsidePort() : linePort_;
        // The registrar's last 200 OK lists the bindings it keeps.
        std::string lastOk;
        // Keeps the last 200 OK to a REGISTER that the relay passed to the phone, since that one
        // lists the bindings of the final registration.
        for (const std::string &m : relay.toPhone())
            if (m.rfind("SIP/2.0 200 ", 0) == 0 && m.find(" REGISTER\r\n") != std::string::npos)
                lastOk = m;
        const auto contact = [](quint16 port) { return QStringLiteral("<sip:620@127.0.0.1:%1>").arg(port).toStdString(); };
        EXPECT_NE(lastOk.find(contact(contactPort)), std::string::npos) << lastOk;
        EXPECT_EQ(lastOk.find(contact(otherPort)), std::string::npos) << lastOk;
        // The driver logs the outside address only when it learns it.
        EXPECT_EQ(monitorErr().contains(QStringLiteral("capisip: Account1 seen from outside as 127.0.0.1:%1\n")
                                            .arg(relay.outsidePort())),
                  !c.phoneIgnoresSeenAddress)
            << monitorErr().toStdString();

        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
        ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000));
        const QString tag = QStringLiteral("n%1").arg(call);
        say(QStringLiteral("call %1 +49301234567 620").arg(tag));
        // On the loopback address the phone's own address is reachable too.
        ASSERT_TRUE(seen(tag + QStringLiteral(" 180 Ringing"))) << peerOut_.toStdString();
        // One INVITE passes through the relay when the outside binding is registered, and none
        // when the proxy sends straight to linePort_.
        EXPECT_EQ(relay.toPhoneCount("INVITE "), c.phoneIgnoresSeenAddress ? 0 : 1);
        expectRecord(call, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                            QStringLiteral("Anruf")});
        say(QStringLiteral("cancel %1").arg(tag));
        ASSERT_TRUE(seen(tag + QStringLiteral(" 487")));
        ++call;
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
        ASSERT_TRUE(monitor_.waitForFinished(15000));
        // Cleared so that the next case's log check sees only its own run.
        monitor_.forgetErrorOutput();
    }
}

}  // namespace
