// Two desks, one call journal: the real lurvik at two desks (each with its
// own folders, registry, desk name and simulated exchange) writes its calls
// to the journal on a scratch PostgreSQL server; this process listens as
// kalvio does. A call at one desk is announced at once; a call that rang at
// both desks is shown once with the desk that took it; calls while the
// server is stopped reach it after the restart, once each.
#include "common/ScratchDesk.h"
#include "common/ScratchPostgres.h"
#include "common/WaitFor.h"
#include "journal/JournalDay.h"
#include "journal/JournalSource.h"
#include "shared/ContactStoreChoice.h"
#include "shared/ServiceTexts.h"

#include "common/QtTestApplication.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>

namespace {

using testcommon::waitFor;
using Desk = testcommon::ScratchDesk;

// Folder of lurvik, libcapisim.so and, one level up, the tools.
const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);
// Creates the schema in a new database; run in SetUp before any monitor starts.
const QString kMkDb = kAppDir + QStringLiteral("/../tools/velmora-mkdb");

// Provides the QCoreApplication that waitFor's event loop, QSignalSpy and QSqlDatabase need in
// this process.
const auto *const kQtEnvironment = testcommon::AddQtApplication<QCoreApplication>("journal_e2e_test");

class JournalE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = ScratchPostgres::shared();
        if (!server_)
            GTEST_SKIP() << "PostgreSQL unavailable: " << ScratchPostgres::reason().toStdString();
        // A previous test may have left the shared server stopped; TearDown also restarts it.
        ASSERT_TRUE(server_->start());
        // Each test gets its own database, so journal rows of one test never appear in another's
        // today().
        uri_ = server_->newDatabase();
        ASSERT_FALSE(uri_.isEmpty());
        QProcess mkdb;
        mkdb.start(kMkDb, {QStringLiteral("--connection"), uri_});
        ASSERT_TRUE(mkdb.waitForFinished(60000));
        ASSERT_EQ(mkdb.exitCode(), 0) << mkdb.readAllStandardError().constData();
        // The desk name written here is what JournalCall::desk reports, "Empfang" or "Buero".
        furnish(front_, QStringLiteral("Empfang"));
        furnish(back_, QStringLiteral("Buero"));
    }

    // Runs even after a test that stopped the server, so the shared server is up for the next
    // test.
    void TearDown() override
    {
        if (server_ && !server_->start())
            ADD_FAILURE() << "the scratch server did not come back";
    }

    void furnish(const Desk &d, const QString &name)
    {
        ASSERT_TRUE(d.isValid());
        ASSERT_TRUE(d.writeSettings());
        ASSERT_TRUE(d.writeMsns({{"4711", "B\xFCro"}}));
        ASSERT_TRUE(d.writeHive(kAppDir + QStringLiteral("/libcapisim.so"),
                                QStringLiteral("[Software\\Velmora\\Database]\nConnection=") + uri_
                                    + QStringLiteral("\n[Software\\Velmora\\Journal]\nDesk=") + name + QLatin1Char('\n')));
    }

    // The two desks have separate runtime folders, so the two lurvik windows, found by title per
    // runtime folder, do not meet.
    void startMonitor(testcommon::TestProcess &p, const Desk &d)
    {
        p.setProcessEnvironment(d.environment());
        p.start(kAppDir + QStringLiteral("/lurvik"), {});
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(d.listensAtExchange(20000)) << p.errorOutput().toStdString();
    }

    // A call at the desk's exchange; its number there.
    static QString ring(const Desk &d, const QString &caller)
    {
        const QString out = d.sim({QStringLiteral("call"), caller, QStringLiteral("to"), QStringLiteral("4711")});
        static const QRegularExpression id(QStringLiteral("^OK call (\\d+)"));
        return id.match(out).captured(1);
    }

    std::vector<JournalCall> today()
    {
        // One connection per test's database.
        const QString name = QStringLiteral("e2e-read-") + uri_.section(QLatin1Char('/'), -1);
        if (!QSqlDatabase::contains(name))
            OpenServerDatabase(name, uri_, true);
        QSqlDatabase db = QSqlDatabase::database(name);
        // While the server is stopped the read throws; the connection is closed and an empty day
        // returned, so waitFor keeps polling through the outage.
        try {
            return ReadJournalDay(db, QDate::currentDate());
        } catch (const std::exception &) {
            db.close();
            return {};
        }
    }

    ScratchPostgres *server_ = nullptr;
    QString uri_;
    QTemporaryDir tmp_;
    Desk front_{tmp_.path() + QStringLiteral("/empfang"), tmp_.path() + QStringLiteral("/rt-empfang")};
    Desk back_{tmp_.path() + QStringLiteral("/buero"), tmp_.path() + QStringLiteral("/rt-buero")};
    testcommon::TestProcess frontMonitor_;
    testcommon::TestProcess backMonitor_;
};

TEST_F(JournalE2E, ACallAtOneDeskIsSeenAtTheOtherAndASharedCallOnce)
{
    startMonitor(frontMonitor_, front_);
    startMonitor(backMonitor_, back_);
    JournalSource listener(uri_);
    listener.start();
    // The listener must be listening before the spy is attached and the call placed; otherwise the
    // announcement could be missed.
    ASSERT_TRUE(waitFor([&] { return listener.isListening(); }, 5000));
    QSignalSpy changed(&listener, &JournalSource::changed);

    QElapsedTimer clock;
    clock.start();
    ASSERT_FALSE(ring(front_, QStringLiteral("0301234567")).isEmpty());
    // The one-second limit checks that the announcement follows the call at once, not at some
    // later poll.
    ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }, 1000)) << "not announced within a second";
    const std::vector<JournalCall> first = listener.readDay(QDate::currentDate());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].desk, QStringLiteral("Empfang"));
    EXPECT_EQ(first[0].call.Caller, QStringLiteral("0301234567"));
    // Latency is only printed for information; nothing asserts on it.
    std::fprintf(stderr, "call at desk A to announcement at desk B: %lld ms\n", static_cast<long long>(clock.elapsed()));

    // One line ringing at both desks, taken at the back desk's phone.
    const QString atFront = ring(front_, QStringLiteral("0309876543"));
    const QString atBack = ring(back_, QStringLiteral("0309876543"));
    ASSERT_FALSE(atFront.isEmpty());
    ASSERT_FALSE(atBack.isEmpty());
    front_.sim({QStringLiteral("hangup"), atFront, QStringLiteral("elsewhere")});
    back_.sim({QStringLiteral("hangup"), atBack});
    // The collapsed entry's status must differ from this text, which shows it is the back desk's
    // record, not the front's.
    const QString elsewhere = ReasonText(0x349A);
    // Counts this caller's records whose version reached 2 or more; both desks' records must get
    // there before collapsing.
    ASSERT_TRUE(waitFor([&] {
        int ended = 0;
        for (const JournalCall &c : today())
            ended += c.call.Caller == QStringLiteral("0309876543") && c.version >= 2;
        return ended == 2;
    }));
    // The two records of the shared call merge into one, which with the first call gives two
    // entries.
    const std::vector<JournalCall> shown = CollapseSharedCalls(today());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].call.Caller, QStringLiteral("0309876543"));
    EXPECT_EQ(shown[1].desk, QStringLiteral("Buero"));
    EXPECT_NE(shown[1].call.Status, elsewhere);
    EXPECT_EQ(shown[1].desks, (QStringList{QStringLiteral("Buero"), QStringLiteral("Empfang")}));
}

TEST_F(JournalE2E, CallsWhileTheServerIsStoppedArriveOnceAfterItsRestart)
{
    startMonitor(frontMonitor_, front_);
    ASSERT_FALSE(ring(front_, QStringLiteral("0301000000")).isEmpty());
    // The first call reaches the journal before the stop, so the count starts at 1.
    ASSERT_TRUE(waitFor([&] { return today().size() == 1; }));

    ASSERT_TRUE(server_->stop());
    const int calls = 5;
    for (int i = 1; i <= calls; ++i) {
        const QString id = ring(front_, QStringLiteral("030100000%1").arg(i));
        ASSERT_FALSE(id.isEmpty());
        front_.sim({QStringLiteral("hangup"), id});
    }
    // The desk's own log has every call while the server is away.
    ASSERT_TRUE(waitFor([&] { return front_.records().size() == calls + 1; }));

    ASSERT_TRUE(server_->start());
    // The first call was never hung up, so only the five calls made during the outage count as
    // ended: six rows, five ended, within 20 s.
    ASSERT_TRUE(waitFor([&] {
        const auto all = today();
        int ended = 0;
        for (const JournalCall &c : all)
            ended += c.version >= 2;
        return all.size() == size_t(calls + 1) && ended == calls;
    }, 20000)) << today().size();
    QStringList callers;
    for (const JournalCall &c : today())
        callers << c.call.Caller;
    // Every call exactly once and in the order made, including those sent after the restart.
    EXPECT_EQ(callers, (QStringList{"0301000000", "0301000001", "0301000002", "0301000003", "0301000004",
                                    "0301000005"}));
    frontMonitor_.terminate();
    ASSERT_TRUE(frontMonitor_.waitForFinished(10000));
    const QString err = frontMonitor_.errorOutput();
    EXPECT_TRUE(err.contains(QStringLiteral("call journal on the server cannot be reached"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("reachable again"))) << err.toStdString();
}

} // namespace
