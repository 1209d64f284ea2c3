// The monitor as a user runs it: build/app/lurvik in a private programs'
// folder, calls placed and ended with the real isdnsim, the day's log file
// checked byte for byte against the 192-byte record layout.
#include "common/LogRecords.h"
#include "common/RecordChecks.h"
#include "common/ScratchDesk.h"
#include "common/WaitFor.h"
#include "platform/AppWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <csignal>
#include <QScopeGuard>
#include <QThread>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);

using testcommon::waitFor;
using testcommon::recordTime;
using Call = testcommon::LoggedCall;

double nowDays()
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return double(epoch.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
}

class MonitorE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against scratch
        // folders that could not be made.
        ASSERT_TRUE(desk_.isValid());
        root_ = desk_.root;
        app_ = desk_.app;
        logs_ = desk_.logs;
        msgLog_ = desk_.msgLog;
        // This process talks to the monitor's application window too.
        desk_.useRuntimeHere();
        // addE2eContacts returns an error text, empty on success; the names the tests expect for
        // kKnown and kSpam come from these contacts, and the missing-database test logs the bare
        // number instead.
        const QString error = desk_.addE2eContacts();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        writeSettings({});
        // Two own numbers with names; calls to 4711 are expected as Büro, calls to 4712 as Fax,
        // and calls to numbers not listed leave no record.
        writeMsns({{QStringLiteral("4711"), QStringLiteral("Büro")}, {QStringLiteral("4712"), QStringLiteral("Fax")}});
        // Points the driver entry at the simulated CAPI library in the programs' folder, so lurvik
        // reaches the exchange that isdnsim drives.
        setDriver(kAppDir + QStringLiteral("/libcapisim.so"));
    }

    void writeSettings(const QMap<QString, QString> &changes) { ASSERT_TRUE(desk_.writeSettings(changes)); }

    void writeMsns(const QList<QPair<QString, QString>> &list)
    {
        // Names pass through toLatin1, so Büro is stored with a one-byte ü, as the monitor's
        // records later show it.
        QList<QPair<QByteArray, QByteArray>> msns;
        for (const auto &e : list)
            msns.append({e.first.toLatin1(), e.second.toLatin1()});
        ASSERT_TRUE(desk_.writeMsns(msns));
    }

    void setDriver(const QString &path) { ASSERT_TRUE(desk_.writeHive(path)); }

    QProcessEnvironment env() const
    {
        // Every lurvik started from this fixture gets the same environment, including the second
        // instance in SecondStartEndsAtOnceAndSilently, plus VELMORA_LURVIK_TIMING=1.
        QProcessEnvironment e = desk_.environment();
        e.insert(QStringLiteral("VELMORA_LURVIK_TIMING"), QStringLiteral("1"));
        return e;
    }

    // Starts the monitor; with `registered`, waits until it listens at the
    // exchange.
    void start(bool registered = true)
    {
        proc_.setProcessEnvironment(env());
        proc_.start(kAppDir + QStringLiteral("/lurvik"), {});
        ASSERT_TRUE(proc_.waitForStarted(5000));
        // A monitor without a working driver never listens at the exchange, so without
        // registration the sign of readiness is its application window being found by class and
        // title.
        if (registered)
            ASSERT_TRUE(desk_.listensAtExchange(15000)) << stderrText().toStdString();
        else
            ASSERT_TRUE(waitFor([&] { return platform::FindWindow(QStringLiteral("TApplication"),
                                                                  QStringLiteral("Velmora Lurvik")); }, 15000));
    }

    // stderr of the current run as TestProcess keeps it; the looping tests call forgetErrorOutput
    // before each restart so earlier runs' lines do not count.
    QString stderrText() { return proc_.errorOutput(); }

    QString sim(const QStringList &args, int *rc = nullptr) { return desk_.sim(args, rc); }

    // Places a call; returns the exchange's call number.
    int call(const QString &from, const QString &to, int cip = 1)
    {
        int rc = 0;
        const QString out = sim({QStringLiteral("call"), from, QStringLiteral("to"), to, QStringLiteral("cip"),
                                 QString::number(cip)}, &rc);
        EXPECT_EQ(rc, 0) << out.toStdString();
        // The exchange's call number is the third space-separated word of the simulator's output;
        // a shorter output, as after a failed call, gives -1.
        const QStringList w = out.split(QLatin1Char(' '));
        return w.size() > 2 ? w[2].toInt() : -1;
    }

    // Default reason 0x3490 is expected to leave the status Aufgelegt; the other reasons passed in
    // the tests lead to other statuses.
    void hangup(int id, const QString &reason = QStringLiteral("0x3490"))
    {
        int rc = 0;
        sim({QStringLiteral("hangup"), QString::number(id), reason}, &rc);
        EXPECT_EQ(rc, 0);
    }

    // The simulator's text for one call; the tests search it for words such as state alerting,
    // state ended, answer alert and answer ignore.
    QString state(int id) { return sim({QStringLiteral("state"), QString::number(id)}); }

    QString logFile() const { return desk_.todaysLog(); }
    // One entry per logged record, so size() counts the calls written to today's log.
    QList<QByteArray> records() const { return desk_.records(); }

    // Waits until record i holds the call, then checks it byte for byte.
    // Its time is now.
    void expectRecord(int i, const Call &c, int ms = 5000)
    {
        // The shared check waits up to ms for record i and compares its bytes; here the stored
        // time must lie within 60 s of now, that is 60 / 86400 ≈ 0.000694 days.
        testcommon::expectRecord(desk_, i, c, ms);
        const auto r = records();
        // If the record never appeared the shared check has already failed, and r[i] would be out
        // of range.
        if (r.size() > i) {
            EXPECT_NEAR(recordTime(r[i]), nowDays(), 60.0 / 86400);
        }
    }

    QString msgBoxes() const
    {
        // Message boxes are written to msgLog_ rather than shown; a missing file reads as empty,
        // so isEmpty() means no box was raised at all.
        QFile f(msgLog_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Posts to the window titled Velmora Lurvik; the ASSERT fails the test if the message cannot
    // be delivered.
    void post(int msg) { ASSERT_TRUE(platform::PostMessage(QStringLiteral("Velmora Lurvik"), msg, 0, 0)); }
    // Posts and waits until the monitor reports the message handled.
    void postHandled(int msg)
    {
        const QString done = QStringLiteral("lurvik: message %1 handled").arg(msg);
        // Earlier handled lines are counted first, because 1740 is posted twice in one run and the
        // first line would otherwise satisfy the wait at once.
        const qsizetype before = stderrText().count(done);
        post(msg);
        ASSERT_TRUE(waitFor([&] { return stderrText().count(done) > before; })) << stderrText().toStdString();
    }

    // Ends the monitor by 1735 and expects a clean exit.
    void closeByMessage()
    {
        post(1735);
        ASSERT_TRUE(proc_.waitForFinished(15000)) << "monitor did not end";
        // NormalExit and code 0 together show that lurvik left by its own way out rather than by a
        // crash.
        EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc_.exitCode(), 0) << stderrText().toStdString();
    }

    // Makes sure the monitor handled everything before: a call nobody
    // filters, logged, then ended.
    int countAlerts() { return int(stderrText().count(QStringLiteral("lurvik: alert shown"))); }

    // Owns the scratch root and its files; root_, app_, logs_ and msgLog_ are copies of its paths
    // taken in SetUp.
    testcommon::ScratchDesk desk_;
    QString root_, app_, logs_, msgLog_;
    // The monitor under test; its stderr stays readable across calls until forgetErrorOutput.
    testcommon::TestProcess proc_;
};

// kKnown resolves to a contact name; kSpam is expected to be taken, cleared and logged as
// Abgelehnt (a) without the test hanging up.
const QString kKnown = QStringLiteral("0301234567");
const QString kSpam = QStringLiteral("0800123456");

TEST_F(MonitorE2E, KnownAndUnknownCallersAreLoggedAndTheirEndRewritesOnlyTheirRecord)
{
    // This process registers the viewer's window under its name, so the messages lurvik sends to
    // the viewer arrive in toViewer.
    platform::ApplicationWindow viewer(QStringLiteral("Velmora Kalvio"));
    ASSERT_TRUE(viewer.listen());
    QList<platform::WindowMessage> toViewer;
    viewer.setHook([&](const platform::WindowMessage &m) {
        toViewer.append(m);
        return true;
    });
    start();

    const int known = call(kKnown, QStringLiteral("4711"));
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    // Both ring at once: two B channels, two records.
    const int unknown = call(QStringLiteral("0221999"), QStringLiteral("4712"), 16);
    expectRecord(1, {10, QStringLiteral("0221999"), QStringLiteral("4712"), QStringLiteral("Fax"),
                     QStringLiteral("Anruf")});
    // The first call is still ringing while the second one is logged.
    EXPECT_TRUE(state(known).contains(QStringLiteral("state alerting")));

    // The fax call ends first: its record 1 changes while record 0 still reads Anruf, so an end
    // rewrites only its own record.
    hangup(unknown, QStringLiteral("0x349A"));
    expectRecord(1, {10, QStringLiteral("0221999"), QStringLiteral("4712"), QStringLiteral("Fax"),
                     QStringLiteral("Angenommen")});
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    hangup(known);
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});

    // Each call told the viewer twice: appended (1729), then rewritten (1733).
    ASSERT_TRUE(waitFor([&] { return toViewer.size() >= 4; }));
    QList<int> numbers;
    for (const auto &m : toViewer)
        numbers.append(m.msg);
    EXPECT_EQ(numbers.count(1729), 2);
    EXPECT_EQ(numbers.count(1733), 2);
    // The very first message is an append, sent before any rewrite.
    EXPECT_EQ(numbers.indexOf(1729), 0);
    // WPARAM is the call's slot (the known caller's 0, the fax's 1), LPARAM 0.
    QStringList sent;
    for (const auto &m : toViewer.mid(0, 4))
        sent << QStringLiteral("%1 %2 %3").arg(m.msg).arg(m.wParam).arg(m.lParam);
    // The order follows events: both appends, then the fax call's rewrite because it ended first,
    // then the known caller's.
    EXPECT_EQ(sent, (QStringList{"1729 0 0", "1729 1 0", "1733 1 0", "1733 0 0"}));
    EXPECT_EQ(countAlerts(), 2);

    // A third call after both lines were freed gets a new slot and record.
    const int third = call(kKnown, QStringLiteral("4711"));
    expectRecord(2, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    // This reason is expected to give the status Abwesend.
    hangup(third, QStringLiteral("0x34E6"));
    expectRecord(2, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Abwesend")});
    // Three records in all: each end rewrote in place and appended nothing.
    EXPECT_EQ(records().size(), 3);
    EXPECT_TRUE(msgBoxes().isEmpty()) << msgBoxes().toStdString();
    closeByMessage();
}

TEST_F(MonitorE2E, FiltersWithheldNumbersForeignMsnsAndThePause)
{
    start();
    // A number not in the MSN list leaves no trace.
    const int foreign = call(kKnown, QStringLiteral("9999"));
    // Withheld with INCOMING_MSN_ONLY off: logged as "Nummer unterdrückt".
    int rc = 0;
    sim({QStringLiteral("call"), QStringLiteral("-"), QStringLiteral("to"), QStringLiteral("4711")}, &rc);
    ASSERT_EQ(rc, 0);
    expectRecord(0, {1, QStringLiteral("Nummer unterdrückt"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    // The call to the foreign number got no alert answer.
    EXPECT_FALSE(state(foreign).contains(QStringLiteral("answer alert")));
    // The withheld call was the second one placed in this run, so it is addressed by the
    // exchange's number 2 directly.
    hangup(2);
    expectRecord(0, {1, QStringLiteral("Nummer unterdrückt"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    hangup(foreign);

    // Paused by the viewer's 1740: the call is ignored.
    postHandled(1740);
    // 1740 toggles: the first post paused the monitor, so this call is answered with ignore and
    // writes no record.
    const int whilePaused = call(kKnown, QStringLiteral("4711"));
    ASSERT_TRUE(waitFor([&] { return state(whilePaused).contains(QStringLiteral("answer ignore")); }))
        << state(whilePaused).toStdString();
    hangup(whilePaused);
    // Resumed: calls are handled again.
    postHandled(1740);
    // After the second 1740 the call lands in record 1, since nothing was written while paused.
    const int resumed = call(QStringLiteral("089556677"), QStringLiteral("4712"));
    expectRecord(1, {1, QStringLiteral("089556677"), QStringLiteral("4712"), QStringLiteral("Fax"),
                     QStringLiteral("Anruf")});
    hangup(resumed);
    expectRecord(1, {1, QStringLiteral("089556677"), QStringLiteral("4712"), QStringLiteral("Fax"),
                     QStringLiteral("Aufgelegt")});
    EXPECT_EQ(records().size(), 2);
    closeByMessage();
}

TEST_F(MonitorE2E, WithheldNumbersAreLeftAloneWithIncomingMsnOnly)
{
    // INCOMING_MSN_ONLY=1 with no MSNs: the withheld caller is expected to be ignored, while a
    // call with a caller number to any called number is logged.
    writeSettings({{"INCOMING_MSN_ONLY", "1"}});
    writeMsns({});  // an empty list lets every called number through
    start();
    int rc = 0;
    // No rc check; the wait on call 1, the first of this run, shows the outcome.
    sim({QStringLiteral("call"), QStringLiteral("-"), QStringLiteral("to"), QStringLiteral("4711")}, &rc);
    // Without a line the layer ignores the call; it rings on elsewhere.
    ASSERT_TRUE(waitFor([&] { return state(1).contains(QStringLiteral("answer ignore")); }))
        << state(1).toStdString();
    const int any = call(kKnown, QStringLiteral("555"));
    // 555 matches no listed MSN, so the MSN name field stays empty.
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("555"), QString(), QStringLiteral("Anruf")});
    hangup(any);
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("555"), QString(),
                     QStringLiteral("Aufgelegt")});
    EXPECT_EQ(records().size(), 1);
    // Checked once more at the end: the withheld call never got an alert answer.
    EXPECT_FALSE(state(1).contains(QStringLiteral("answer alert"))) << state(1).toStdString();
    closeByMessage();
}

// Also with the network's CONNECT_ACTIVE_IND later than the monitor's 100 ms
// wait before it clears the call: the DISCONNECT_REQ then meets a call not
// yet active.
TEST_F(MonitorE2E, AutorejectNumberIsTakenAndClearedAndKeepsItsStatus)
{
    // Each delay runs a whole monitor lifetime: the log and stderr are cleared and the monitor
    // restarted, so record indexes start at 0 again.
    for (const char *delay : {"0", "300"}) {
        SCOPED_TRACE(delay);
        QFile::remove(logFile());
        proc_.forgetErrorOutput();
        start();
        int rc = 0;
        // connectdelay is set on the exchange before the call; 300 ms is longer than the monitor's
        // 100 ms wait named above, 0 is shorter.
        sim({QStringLiteral("set"), QStringLiteral("connectdelay"), QLatin1String(delay)}, &rc);
        ASSERT_EQ(rc, 0);
        const int spam = call(kSpam, QStringLiteral("4711"));
        ASSERT_TRUE(waitFor([&] { return state(spam).contains(QStringLiteral("state ended")); }))
            << state(spam).toStdString();
        // The monitor took the call (answer accept) and it ended without the test hanging up.
        EXPECT_TRUE(state(spam).contains(QStringLiteral("answer accept"))) << state(spam).toStdString();
        expectRecord(0, {1, QStringLiteral("Gewinnspiel-Hotline"), QStringLiteral("4711"), QStringLiteral("Büro"),
                         QStringLiteral("Abgelehnt (a)")});
        // The rewrite after the end keeps the status; wait for the viewer-side
        // effects of the end by placing and ending another call.
        const int next = call(kKnown, QStringLiteral("4711"));
        expectRecord(1, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                         QStringLiteral("Anruf")});
        hangup(next);
        expectRecord(1, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                         QStringLiteral("Aufgelegt")});
        // Record 0 still reads Abgelehnt (a) after the later traffic.
        expectRecord(0, {1, QStringLiteral("Gewinnspiel-Hotline"), QStringLiteral("4711"), QStringLiteral("Büro"),
                         QStringLiteral("Abgelehnt (a)")});
        // Ends this monitor so the next round's start() launches a fresh one.
        closeByMessage();
    }
}

TEST_F(MonitorE2E, SettingsChangedMessageTakesTheNewMsnListAndCloseWritesNoSettings)
{
    start();
    // Both files change after start, so the monitor keeps its old list until 1736 is handled.
    writeMsns({{QStringLiteral("4712"), QStringLiteral("Neu")}});
    writeSettings({{"IWND", "0"}});
    // Snapshots taken after the edit; both files must be byte-identical after close, so lurvik
    // writes no settings on exit.
    QFile store(app_ + QStringLiteral("/ISDNStore"));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray before = store.readAll();
    store.close();
    const QByteArray msnsBefore = [&] {
        QFile f(app_ + QStringLiteral("/msns"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    postHandled(1736);

    const int removed = call(kKnown, QStringLiteral("4711"));
    const int kept = call(kKnown, QStringLiteral("4712"));
    // 4711 was removed from the list: only the 4712 call makes record 0, under the new name Neu.
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4712"), QStringLiteral("Neu"),
                     QStringLiteral("Anruf")});
    EXPECT_FALSE(state(removed).contains(QStringLiteral("answer alert")));
    hangup(kept);
    hangup(removed);
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4712"), QStringLiteral("Neu"),
                     QStringLiteral("Aufgelegt")});
    EXPECT_EQ(records().size(), 1);
    // IWND is off now: no alert for this call.
    EXPECT_EQ(countAlerts(), 0);

    closeByMessage();
    // store was closed above; reopening reads the file as it is after lurvik ended.
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), before);
    QFile msns(app_ + QStringLiteral("/msns"));
    ASSERT_TRUE(msns.open(QIODevice::ReadOnly));
    EXPECT_EQ(msns.readAll(), msnsBefore);
}

TEST_F(MonitorE2E, SecondStartEndsAtOnceAndSilently)
{
    start();
    QProcess second;
    second.setProcessEnvironment(env());
    // A second instance with the same environment must end with code 0 and no box, and leave the
    // first one running and logging.
    second.start(kAppDir + QStringLiteral("/lurvik"), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(msgBoxes().isEmpty());
    EXPECT_EQ(proc_.state(), QProcess::Running);
    const int c = call(kKnown, QStringLiteral("4711"));
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    hangup(c);
    closeByMessage();
}

TEST_F(MonitorE2E, GarbageOnTheSocketsLeavesTheMonitorWorking)
{
    start();
    // lurvik's application socket inside the private runtime folder below root_.
    const QString appSocket = root_ + QStringLiteral("/rt/velmora/TApplication.Velmora Lurvik");
    // Four payloads, each on its own connection that closes after the write: one byte, 36 bytes of
    // 0xff, 5000 bytes, and a 13-byte frame from 26 hex digits.
    for (const QByteArray &junk : {QByteArray("x"), QByteArray(12 * 3, '\xff'), QByteArray(5000, 'A'),
                                   QByteArray::fromHex("cb0600000000000000000000ff")}) {
        QLocalSocket s;
        s.connectToServer(appSocket);
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(junk);
        s.waitForBytesWritten(2000);
        s.disconnectFromServer();
    }
    // Kept open until the test ends, so an idle client is still connected while the call below is
    // handled.
    QLocalSocket open;  // a connection that never sends anything
    open.connectToServer(appSocket);
    open.waitForConnected(2000);
    int rc = 0;
    // Malformed call arguments must make isdnsim return non-zero.
    sim({QStringLiteral("call"), QStringLiteral("0x1z"), QStringLiteral("to")}, &rc);
    EXPECT_NE(rc, 0);

    const int c = call(kKnown, QStringLiteral("4711"));
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    hangup(c);
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    // The 1735 of the 13-byte frame above was dropped: the monitor still runs.
    EXPECT_EQ(proc_.state(), QProcess::Running);
    closeByMessage();
}

TEST_F(MonitorE2E, LogOutSignalsEndTheMonitorAsBeendenDoes)
{
    // The exchange traces to this file; it is removed before each round, so release app must come
    // from that round's monitor.
    const QString trace = root_ + QStringLiteral("/exchange.trace");
    qputenv("VELMORA_CAPISIM_TRACE", QFile::encodeName(trace));
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QFile::remove(trace);
        start();
        const int id = call(kKnown, QStringLiteral("4711"));
        expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                         QStringLiteral("Anruf")});
        ::kill(pid_t(proc_.processId()), sig);
        // Each signal must lead to the same clean exit as 1735.
        ASSERT_TRUE(proc_.waitForFinished(15000)) << "monitor did not end";
        EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc_.exitCode(), 0) << stderrText().toStdString();
        // The CAPI application was released on the way out.
        QFile f(trace);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // id is streamed only to name the round in a failure message.
        EXPECT_TRUE(f.readAll().contains("release app")) << id;
        // Cleared so the next round's first call is record 0 again.
        QFile::remove(logFile());
        proc_.forgetErrorOutput();
    }
    qunsetenv("VELMORA_CAPISIM_TRACE");
}

// The network's unasked INFO_IND and FACILITY_IND during a ringing call are
// answered at once (the exchange counts what is still unanswered: only the
// offered call itself), and a second calling number changes nothing.
TEST_F(MonitorE2E, UnaskedInfoAndFacilityDuringACallAreAnswered)
{
    start();
    int rc = 0;
    // second adds a further calling number to the same call.
    const QString placed = sim({QStringLiteral("call"), kKnown, QStringLiteral("to"), QStringLiteral("4711"),
                                QStringLiteral("second"), QStringLiteral("0172555")}, &rc);
    ASSERT_EQ(rc, 0) << placed.toStdString();
    // value(2) yields an empty string, and so id 0, if the output has fewer than three words.
    const int id = placed.split(QLatin1Char(' ')).value(2).toInt();
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Anruf")});
    // A facility and an info element arrive unasked while the call rings.
    sim({QStringLiteral("facility"), QString::number(id), QStringLiteral("3"), QStringLiteral("0e80020000")}, &rc);
    EXPECT_EQ(rc, 0);
    sim({QStringLiteral("info"), QString::number(id), QStringLiteral("element"), QStringLiteral("0x1E"),
         QStringLiteral("8188")}, &rc);
    EXPECT_EQ(rc, 0);
    // The trailing space keeps unanswered 1 from matching larger counts such as 10.
    EXPECT_TRUE(waitFor([&] { return sim({QStringLiteral("apps")}).contains(QStringLiteral("unanswered 1 ")); }))
        << sim({QStringLiteral("apps")}).toStdString();
    // The exchange counted no protocol violations.
    EXPECT_TRUE(sim({QStringLiteral("violations")}).startsWith(QStringLiteral("OK 0 violations")));
    hangup(id);
    expectRecord(0, {1, QStringLiteral("Müller, Jürgen"), QStringLiteral("4711"), QStringLiteral("Büro"),
                     QStringLiteral("Aufgelegt")});
    closeByMessage();
}

TEST_F(MonitorE2E, RuntimeFolderOpenToOthersIsRefused)
{
    const QString folder = root_ + QStringLiteral("/rt/velmora");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder is opened to everyone before lurvik starts; lurvik must refuse it and exit with a
    // non-zero code.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    QProcess p;
    p.setProcessEnvironment(env());
    p.start(kAppDir + QStringLiteral("/lurvik"), {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(msgBoxes().contains(QStringLiteral("für andere Benutzer zugänglich"))) << msgBoxes().toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        << "no lock or socket in a folder others can reach";
}

TEST_F(MonitorE2E, MissingDriverRunsWithoutCallsOrMessages)
{
    // A driver path that does not exist: lurvik never registers, so start(false) waits only for
    // its window.
    setDriver(root_ + QStringLiteral("/nowhere/libcapi.so"));
    start(false);
    // Gives a late message box time to appear before the check.
    QThread::msleep(300);
    EXPECT_TRUE(msgBoxes().isEmpty()) << msgBoxes().toStdString();
    closeByMessage();
}

TEST_F(MonitorE2E, UnusableDatabaseIsReportedOnceAndCallsAreLoggedByNumber)
{
    // Round one has no database file, round two 4096 bytes that are not an SQLite file.
    const QString db = app_ + QStringLiteral("/ads/contact.add");
    for (bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "not SQLite" : "missing");
        QFile::remove(db);
        QFile::remove(msgLog_);
        QFile::remove(logFile());
        if (garbage) {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'z'));
        }
        start();
        // The database opens after the monitor listens.
        waitFor([&] { return !msgBoxes().isEmpty(); });
        // Exactly one box with this text: the failure is reported once, not per call.
        EXPECT_EQ(msgBoxes(),
                  QStringLiteral("Fehler: # Lurvik - DMCreate\r\nLurvik konnte keine Verbindung zur Datenbank "
                                 "herstellen,\r\ndadurch können eingehende Anrufe keinem Kontakt zugeordnet "
                                 "werden.\n"));
        const int c = call(kKnown, QStringLiteral("4711"));
        // Without a database the caller's number fills the name field.
        expectRecord(0, {1, kKnown, QStringLiteral("4711"), QStringLiteral("Büro"), QStringLiteral("Anruf")});
        hangup(c);
        closeByMessage();
        if (garbage) {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray(4096, 'z'));  // never "repaired"
        } else {
            EXPECT_FALSE(QFile::exists(db));  // never created
        }
    }
}

TEST_F(MonitorE2E, UnwritableLogFolderIsReportedAndTheCallStillShows)
{
    // A folder below a plain file cannot be created, whoever runs the test.
    QFile blocker(root_ + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // LOGPATH lies below a regular file, so the log folder cannot be made.
    writeSettings({{"LOGPATH", root_ + QStringLiteral("/blocker/logs")}});
    start();
    waitFor([&] { return msgBoxes().contains(QStringLiteral("CreateFirstLog")); });
    EXPECT_TRUE(msgBoxes().contains(QStringLiteral("# Lurvik - CreateFirstLog\r\n"
                                                   "Protokolldatei konnte nicht erstellt oder geöffnet werden.\r\n"
                                                   "Es wird kein Protokoll erstellt.")))
        << msgBoxes().toStdString();
    const int c = call(kKnown, QStringLiteral("4711"));
    // Calls still raise an alert without a log.
    ASSERT_TRUE(waitFor([&] { return countAlerts() == 1; })) << stderrText().toStdString();
    EXPECT_TRUE(state(c).contains(QStringLiteral("answer alert")));
    hangup(c);
    // Ending the call brings a further box about the failed status write.
    ASSERT_TRUE(waitFor([&] { return msgBoxes().contains(QStringLiteral("ChangeStatus")); }))
        << msgBoxes().toStdString();
    EXPECT_EQ(proc_.state(), QProcess::Running);
    closeByMessage();
}

TEST_F(MonitorE2E, MissingSettingsFileIsReportedAndStartUpGoesOn)
{
    // No settings file at all.
    QFile::remove(app_ + QStringLiteral("/ISDNStore"));
    // Without settings LOGPATH is empty: the day's log is kept beside the
    // programs, not in the filesystem root.
    const QString dayLog = QStringLiteral("/call_") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"))
        + QStringLiteral(".log");
    // Whether a log already sat in the filesystem root, so the last check only asks that this run
    // created none there.
    const bool rootLogExisted = QFile::exists(dayLog);
    start();
    EXPECT_TRUE(msgBoxes().contains(QStringLiteral("INI-Datei konnte nicht gefunden werden."))) << msgBoxes().toStdString();
    // The construction values hold: the window shows calls; the MSN list
    // file was still read.
    const int foreign = call(kKnown, QStringLiteral("9999"));
    const int c = call(kKnown, QStringLiteral("4711"));
    ASSERT_TRUE(waitFor([&] { return countAlerts() == 1; })) << stderrText().toStdString();
    EXPECT_FALSE(state(foreign).contains(QStringLiteral("answer alert")));
    hangup(c);
    hangup(foreign);
    closeByMessage();
    EXPECT_FALSE(QFile::exists(app_ + QStringLiteral("/ISDNStore")));  // never created
    // The day's log was created in the programs' folder app_.
    EXPECT_TRUE(QFile::exists(app_ + dayLog));
    EXPECT_EQ(QFile::exists(dayLog), rootLogExisted);
}

} // namespace

int main(int argc, char **argv)
{
    // The application object lives for the whole run, so QProcess, QLocalSocket and the waits used
    // by the tests have one.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
