// The monitor on a SIP line: build/app/lurvik loads libcapisip.so, which
// registers at sippeer on 127.0.0.1; sippeer then places, cancels and ends
// calls, and the day's log file is checked byte for byte.
#include "common/LogRecords.h"
#include "common/RecordChecks.h"
#include "common/ScratchDesk.h"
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
#include <cstdio>

namespace {

const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);

using testcommon::waitFor;
using Call = testcommon::LoggedCall;

class SipLineE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk_.isValid());
        // This process posts to the monitor's application window too.
        desk_.useRuntimeHere();
        const QString error = desk_.addE2eContacts();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(desk_.writeSettings());
        ASSERT_TRUE(desk_.writeMsns({{"620", "B\xFCro"}}));
        // UDP ports; the driver also opens TCP on its own.
        linePort_ = testcommon::freeLoopbackPort(testcommon::PortKind::Udp);
        registrarPort_ = testcommon::freeLoopbackPort(testcommon::PortKind::Udp);
        writeHive(QStringLiteral("secret"));
    }

    void writeHive(const QString &password)
    {
        ASSERT_TRUE(desk_.writeHive(kAppDir + QStringLiteral("/libcapisip.so"),
                                    QStringLiteral("[Software\\Capora\\SIP]\nLocalPort=%1\nCountryCode=49\n"
                                                   "[Software\\Capora\\SIP\\Account1]\nRegistrar=127.0.0.1:%2\n"
                                                   "User=620\nPassword=%3\nExpires=60\n")
                                        .arg(linePort_)
                                        .arg(registrarPort_)
                                        .arg(password)));
    }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "sippeer:\n%s%s\nlurvik:\n%s\n", peerOut_.toUtf8().constData(),
                         peer_.readAllStandardError().constData(), monitorErr().toUtf8().constData());
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = desk_.environment();
        e.insert(QStringLiteral("VELMORA_CAPISIP_RETRY_MS"), QStringLiteral("200"));
        e.insert(QStringLiteral("VELMORA_LURVIK_TIMING"), QStringLiteral("1"));
        e.insert(QStringLiteral("VELMORA_CAPISIP_ATTEMPT_MS"), QStringLiteral("1000"));
        e.remove(QStringLiteral("VELMORA_CAPISIP_TRACE"));
        return e;
    }

    void startPeer()
    {
        peer_.setProcessEnvironment(env());
        peer_.start(kAppDir + QStringLiteral("/sippeer"),
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(registrarPort_),
                     QStringLiteral("--target"), QStringLiteral("127.0.0.1:%1").arg(linePort_)});
        ASSERT_TRUE(peer_.waitForStarted(5000));
        ASSERT_TRUE(seen(QStringLiteral("ready")));
    }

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
        ASSERT_TRUE(seen(QStringLiteral("registered 620"), 15000)) << peerOut_.toStdString();
        // The driver registers before the monitor listens; a message the monitor
        // handles says its start-up, and so its LISTEN, is done.
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1736, 0, 0));
        ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("message 1736 handled")); }, 15000))
            << monitorErr().toStdString();
    }

    QString monitorErr() { return monitor_.errorOutput(); }

    QString status() const
    {
        QFile f(desk_.runtime + QStringLiteral("/velmora/capisip.status"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    void say(const QString &line)
    {
        peer_.write((line + QLatin1Char('\n')).toUtf8());
        peer_.waitForBytesWritten(1000);
    }

    // True once sippeer printed a line containing `text`.
    bool seen(const QString &text, int ms = 5000)
    {
        return waitFor([&] {
            peer_.waitForReadyRead(10);
            peerOut_ += QString::fromUtf8(peer_.readAllStandardOutput());
            return peerOut_.contains(text);
        }, ms);
    }

    QList<QByteArray> records() const { return desk_.records(); }

    void expectRecord(int i, const Call &c, int ms = 5000) { testcommon::expectRecord(desk_, i, c, ms); }

    void closeMonitor()
    {
        // 1735 ends the monitor as its menu does; the driver then unregisters.
        ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
        EXPECT_TRUE(monitor_.waitForFinished(15000));
        EXPECT_EQ(monitor_.exitCode(), 0);
        EXPECT_TRUE(seen(QStringLiteral("unregistered 620"))) << peerOut_.toStdString();
    }

    testcommon::ScratchDesk desk_;
    QString peerOut_;
    quint16 linePort_ = 0, registrarPort_ = 0;
    testcommon::TestProcess monitor_, peer_;
};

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
    say(QStringLiteral("cancel k"));
    ASSERT_TRUE(seen(QStringLiteral("k 487")));
    expectRecord(0, {10, QStringLiteral("Müller, Jürgen"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    // Answered on another phone of the house.
    say(QStringLiteral("cancel u elsewhere"));
    expectRecord(1, {10, QStringLiteral("022199988"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Angenommen")});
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

TEST_F(SipLineE2E, MarkedCallerIsAnsweredAndHungUpAndOtherNumbersAndStrangersAreLeftAlone)
{
    startRegistered();
    // Answered, then hung up (how fast is measured by bench/capisip).
    say(QStringLiteral("call spam +49800123456 620"));
    ASSERT_TRUE(seen(QStringLiteral("spam 200 OK")));
    ASSERT_TRUE(seen(QStringLiteral("spam bye")));
    expectRecord(0, {10, QStringLiteral("Gewinnspiel-Hotline"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Abgelehnt (a)")});

    // A number not in the MSN list: nobody takes it, the other phones ring on.
    say(QStringLiteral("call other +49301234567 621"));
    ASSERT_TRUE(seen(QStringLiteral("other 480 Temporarily Unavailable")));
    // An address other than the registrar's never reaches the monitor.
    say(QStringLiteral("call stranger +49301234567 620 src=127.0.0.2"));
    ASSERT_TRUE(seen(QStringLiteral("stranger 403 Forbidden")));

    // Two at once, the first ended by the caller after the second came in.
    say(QStringLiteral("call a +49301234567 620"));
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
    expectRecord(0, {11, QStringLiteral("022199988"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    say(QStringLiteral("cancel f"));
    expectRecord(0, {11, QStringLiteral("022199988"), QStringLiteral("620"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    // Closing while a call rings leaves it to the other phones.
    say(QStringLiteral("call open +49301234567 620"));
    ASSERT_TRUE(seen(QStringLiteral("open 180 Ringing")));
    closeMonitor();
    EXPECT_TRUE(seen(QStringLiteral("open 480"))) << peerOut_.toStdString();
}

TEST_F(SipLineE2E, AWrongPasswordShowsTheRegistrarsAnswerAndIsTriedAgain)
{
    writeHive(QStringLiteral("wrong"));
    startPeer();
    startMonitor();
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("failed 403 Forbidden")); }, 15000))
        << status().toStdString();
    EXPECT_TRUE(status().startsWith(QStringLiteral("Account1 620@127.0.0.1:"))) << status().toStdString();
    // Retried with back-off: the registrar sees the account again.
    const int refusals = int(peerOut_.count(QStringLiteral("register refused")));
    ASSERT_TRUE(waitFor([&] {
        seen(QStringLiteral("register refused"), 10);
        return peerOut_.count(QStringLiteral("register refused")) > refusals;
    }, 10000)) << peerOut_.toStdString();
    ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));
    EXPECT_TRUE(monitor_.waitForFinished(15000));
}

TEST_F(SipLineE2E, CallerBlockedByARuleEndsAsAMarkedCallerAndSilentRulesRingOn)
{
    {
        ContactDatabase contacts(ContactDatabaseRole::Viewer, desk_.app + QStringLiteral("/ads/contact.add"));
        contacts.openDatabase();
        const ParsedBlockList list = parseBlockList("0900*;Werbung\n+44*;Callcenter;still\n", NumberNormaliser());
        BlockRuleStore(&contacts.databaseConnection).importLines(list.lines, NumberNormaliser());
    }
    startRegistered();
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("block rules read: 2")); }))
        << monitorErr().toStdString();
    // The same exchange as for the marked caller (see above).
    say(QStringLiteral("call blocked +499005551234 620"));
    ASSERT_TRUE(seen(QStringLiteral("blocked bye")));
    ASSERT_TRUE(waitFor([&] { return !records().isEmpty(); }));
    CallLogRecord item = CallLogRecord::decode(records()[0].constData());
    EXPECT_EQ(item.CallerName, QStringLiteral("Werbung"));
    EXPECT_EQ(item.Status, QStringLiteral("Abgelehnt (a)"));

    say(QStringLiteral("call quiet +442079460018 620"));
    ASSERT_TRUE(seen(QStringLiteral("quiet 180")));
    ASSERT_TRUE(waitFor([&] { return records().size() >= 2; }));
    item = CallLogRecord::decode(records()[1].constData());
    EXPECT_EQ(item.CallerName, QStringLiteral("Callcenter"));
    EXPECT_EQ(item.Status, QStringLiteral("Anruf"));
    // Only the rejected call had its alert, as a marked caller has.
    ASSERT_TRUE(waitFor([&] { return monitorErr().contains(QStringLiteral("alert shown")); }));
    waitFor([] { return false; }, 300); // time for a wrong alert to show
    EXPECT_EQ(monitorErr().count(QStringLiteral("alert shown")), 1) << monitorErr().toStdString();
    say(QStringLiteral("cancel quiet"));
    ASSERT_TRUE(seen(QStringLiteral("quiet 487")));
    closeMonitor();
}

}  // namespace
