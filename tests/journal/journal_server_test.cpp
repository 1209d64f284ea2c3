// The call journal against a scratch PostgreSQL server: what the writer
// sends, through an outage, from two desks at once and from a desk whose
// clock is off; the announcements the viewer listens to.
#include "common/ScratchPostgres.h"
#include "common/WaitFor.h"
#include "journal/JournalDay.h"
#include "journal/JournalRecord.h"
#include "journal/JournalSource.h"
#include "journal/JournalWriter.h"
#include "shared/ContactStoreChoice.h"
#include "shared/DatasetError.h"
#include "shared/ServerSchema.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <thread>

using testcommon::waitFor;

namespace {

// Makes a QCoreApplication on the first call if none exists yet, so the tests have a Qt
// application. The argument variables are static because QCoreApplication keeps references to argc
// and argv for its whole life.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "journal_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
    (void)instance;
}

class JournalServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // One scratch server is shared by all tests. It is null when PostgreSQL is unavailable,
        // and the test is then skipped with the reason.
        server_ = ScratchPostgres::shared();
        if (!server_)
            GTEST_SKIP() << "PostgreSQL unavailable: " << ScratchPostgres::reason().toStdString();
        ASSERT_TRUE(server_->start());
        uri_ = server_->newDatabase();
        ASSERT_FALSE(uri_.isEmpty());
        ASSERT_TRUE(CreateServerSchema(uri_, {}));
        database_ = QUrl(uri_).path().mid(1);
    }
    void TearDown() override
    {
        // Starts the server again in case the test stopped it, so the next test finds it running.
        if (server_)
            server_->start();
        // The check connection is dropped after each test; rows() reopens it lazily against the
        // next test's database.
        if (QSqlDatabase::contains(QStringLiteral("check")))
            QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    // Rows of the journal as "desk/callid/version/status", in server-time order.
    QStringList rows()
    {
        QStringList out;
        {
            if (!QSqlDatabase::contains(QStringLiteral("check")))
                OpenServerDatabase(QStringLiteral("check"), uri_, true);
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("check")));
            // Ordered by the server's received time, with id breaking ties between rows received
            // at the same moment.
            q.exec(QStringLiteral("SELECT desk, callid, version, status FROM call ORDER BY received, id"));
            while (q.next())
                out << QStringLiteral("%1/%2/%3/%4").arg(q.value(0).toString(), q.value(1).toString(),
                                                         q.value(2).toString(), q.value(3).toString());
        }
        return out;
    }

    static JournalRecord call(const QString &desk, const QString &id, int version, const QString &status)
    {
        JournalRecord r;
        r.desk = desk;
        r.callId = id;
        r.version = version;
        // madeAtMs is now, so the record counts as just made. CallTime from platform::NowDays is
        // in days, which is why the clock test adds 10/1440 of a day for ten minutes.
        r.madeAtMs = QDateTime::currentMSecsSinceEpoch();
        r.call.Service = 1;
        r.call.Caller = QStringLiteral("0301234567");
        r.call.CalledNumber = QStringLiteral("4711");
        r.call.Status = status;
        r.call.CallTime = platform::NowDays();
        return r;
    }

    ScratchPostgres *server_ = nullptr;
    QString uri_;
    QString database_;
    QTemporaryDir dir_;
};

} // namespace

TEST_F(JournalServerTest, RecordsArriveOnceAndAnOlderVersionNeverWins)
{
    const QString queue = dir_.filePath(QStringLiteral("journal.queue"));
    {
        JournalWriter writer(uri_, queue);
        writer.add(call("A", "1", 1, "Anruf"));
        // Version 2 of call 1 replaces version 1: the journal keeps one row per desk and call id,
        // holding the highest version.
        writer.add(call("A", "1", 2, "Angenommen"));
        writer.add(call("A", "2", 1, "Anruf"));
        ASSERT_TRUE(waitFor([&] { return writer.pendingCount() == 0; }));
    }
    EXPECT_EQ(rows(), (QStringList{"A/1/2/Angenommen", "A/2/1/Anruf"}));
    {
        // The same records again (a crash before the queue noted them sent),
        // and a stale version after the newer one.
        JournalWriter writer(uri_, queue);
        writer.add(call("A", "1", 1, "Anruf"));
        writer.add(call("A", "1", 2, "Angenommen"));
        writer.add(call("A", "2", 1, "Anruf"));
        // A second writer on the same queue file. Resending the records and the stale version 1
        // leave the two rows as they were.
        ASSERT_TRUE(writer.waitSent(5000));
    }
    EXPECT_EQ(rows(), (QStringList{"A/1/2/Angenommen", "A/2/1/Anruf"}));
}

TEST_F(JournalServerTest, CallsDuringAnOutageWaitInTheQueueAndArriveInOrderAfterARestart)
{
    const QString queue = dir_.filePath(QStringLiteral("journal.queue"));
    std::vector<QString> notices;
    std::mutex noticesMutex;
    // Notices are collected under a mutex and are read under the same mutex at the end.
    auto notice = [&](const QString &text) {
        std::lock_guard lock(noticesMutex);
        notices.push_back(text);
    };
    {
        JournalWriter writer(uri_, queue, notice);
        // A 100 ms retry makes the writer try often during the outage, while the check at the end
        // allows at most two notices.
        writer.setRetryMs(100);
        writer.add(call("A", "1", 1, "Anruf"));
        ASSERT_TRUE(writer.waitSent(5000));
        ASSERT_TRUE(server_->stop());
        // Five calls with two versions each give ten records that cannot be sent while the server
        // is down.
        for (int i = 2; i <= 6; ++i) {
            writer.add(call("A", QString::number(i), 1, "Anruf"));
            writer.add(call("A", QString::number(i), 2, "Aufgelegt"));
        }
        EXPECT_FALSE(writer.waitSent(500));
        // All ten are still pending when this writer is destroyed; the queue file keeps them for
        // the next writer.
        EXPECT_EQ(writer.pendingCount(), 10u);
    }
    // The monitor was closed during the outage; the next one sends.
    ASSERT_TRUE(server_->start());
    {
        JournalWriter writer(uri_, queue, notice);
        ASSERT_TRUE(writer.waitSent(10000));
    }
    // After call 1, only the highest version of each queued call shows, in the order the calls
    // were added.
    QStringList expected{"A/1/1/Anruf"};
    for (int i = 2; i <= 6; ++i)
        expected << QStringLiteral("A/%1/2/Aufgelegt").arg(i);
    EXPECT_EQ(rows(), expected);
    std::lock_guard lock(noticesMutex);
    ASSERT_FALSE(notices.empty());
    EXPECT_TRUE(notices.front().contains(QStringLiteral("cannot be reached"))) << notices.front().toStdString();
    // Lost once, not once per attempt.
    EXPECT_LE(notices.size(), 2u);
}

TEST_F(JournalServerTest, ARestartWhileTheWriterRunsLosesAndDoublesNothing)
{
    JournalWriter writer(uri_, dir_.filePath(QStringLiteral("journal.queue")));
    writer.setRetryMs(100);
    // Restarts the server after the 101st record (i == 100) while the adding goes on; all 300 must
    // arrive, none of them twice.
    for (int i = 0; i < 300; ++i) {
        writer.add(call("A", QString::number(i), 1, "Anruf"));
        if (i == 100) {
            server_->stop();
            server_->start();
        }
    }
    ASSERT_TRUE(writer.waitSent(20000));
    const QStringList all = rows();
    EXPECT_EQ(all.size(), 300);
    // A set as large as the list means no row appears twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 300);
}

TEST_F(JournalServerTest, TwoDesksAtOnceWithOneClockOffAreOrderedByTheServersTime)
{
    JournalWriter deskA(uri_, dir_.filePath(QStringLiteral("a.queue")));
    JournalWriter deskB(uri_, dir_.filePath(QStringLiteral("b.queue")));
    // Two threads feed two writers at the same time, each writer with its own queue file.
    std::thread a([&] {
        for (int i = 0; i < 200; ++i)
            deskA.add(call("A", QString::number(i), 1, "Anruf"));
    });
    std::thread b([&] {
        for (int i = 0; i < 200; ++i)
            deskB.add(call("B", QString::number(i), 1, "Anruf"));
    });
    a.join();
    b.join();
    ASSERT_TRUE(deskA.waitSent(20000));
    ASSERT_TRUE(deskB.waitSent(20000));
    EXPECT_EQ(rows().size(), 400);

    // Desk C's clock runs ten minutes ahead: its call comes after B's on the
    // server, though its own time says earlier; its own time is kept.
    JournalWriter deskC(uri_, dir_.filePath(QStringLiteral("c.queue")));
    JournalRecord ahead = call("C", "late", 1, "Anruf");
    // Ten minutes ahead means 600000 ms more on madeAtMs and 10/1440, about 0.00694, of a day more
    // on CallTime.
    ahead.madeAtMs += 10 * 60 * 1000;
    ahead.call.CallTime += 10.0 / (24 * 60);
    JournalRecord behind = call("B", "early", 1, "Anruf");
    deskB.add(behind);
    // B's record is confirmed sent before C's is added, so the server receives B's record first,
    // whatever the desks' clocks say.
    ASSERT_TRUE(deskB.waitSent(5000));
    deskC.add(ahead);
    ASSERT_TRUE(deskC.waitSent(5000));
    // The check connection was opened by the rows() call above.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("check"));
    const std::vector<JournalCall> today = ReadJournalDay(db, QDate::currentDate());
    ASSERT_GE(today.size(), 2u);
    EXPECT_EQ(today[today.size() - 2].callId, QStringLiteral("early"));
    EXPECT_EQ(today.back().callId, QStringLiteral("late"));
    // C's CallTime comes back exactly as the desk sent it.
    EXPECT_DOUBLE_EQ(today.back().call.CallTime, ahead.call.CallTime);
    // received stays within a minute of the server's now although madeAtMs is 600000 ms ahead, so
    // the desk's clock did not move it.
    EXPECT_LT(std::abs(today.back().received.msecsTo(QDateTime::currentDateTime())), 60'000);
    // One desk's calls only.
    EXPECT_EQ(ReadJournalDay(db, QDate::currentDate(), QStringLiteral("C")).size(), 1u);
    // Yesterday has no calls, so the day argument leaves out today's rows.
    EXPECT_TRUE(ReadJournalDay(db, QDate::currentDate().addDays(-1)).empty());
}

TEST_F(JournalServerTest, ARecordThatWaitedIsDatedByItsAge)
{
    JournalRecord waited = call("A", "old", 1, "Anruf");
    waited.madeAtMs -= 3'600'000; // an hour in the queue
    JournalWriter writer(uri_, dir_.filePath(QStringLiteral("journal.queue")));
    writer.add(waited);
    ASSERT_TRUE(writer.waitSent(5000));
    // rows() is not called in this test, so the check connection is opened here.
    OpenServerDatabase(QStringLiteral("check"), uri_, true);
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("check")));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT extract(epoch FROM now() - received) FROM call")) && q.next());
    // received is the server's now minus the record's age. A record made 3600000 ms ago gives
    // about 3600 s, with 30 s allowed for the test's own delays.
    EXPECT_NEAR(q.value(0).toDouble(), 3600.0, 30.0);
}

TEST_F(JournalServerTest, AMonitorRoleThatMayOnlyInsertAndUpdateWritesTheJournal)
{
    // Roles belong to the whole server rather than to one database, so the role is created only if
    // an earlier test made none. It gets INSERT and UPDATE on call and nothing else.
    ASSERT_TRUE(server_->psql(database_, QStringLiteral(
        "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'desk_monitor') THEN "
        "CREATE ROLE desk_monitor LOGIN PASSWORD 'pult'; END IF; END $$;"
        "GRANT INSERT, UPDATE ON call TO desk_monitor;")));
    QUrl url(uri_);
    // The writer logs in as that role through the user name and password of the URI.
    url.setUserName(QStringLiteral("desk_monitor"));
    url.setPassword(QStringLiteral("pult"));
    {
        JournalWriter writer(url.toString(), dir_.filePath(QStringLiteral("journal.queue")));
        writer.add(call("A", "1", 1, "Anruf"));
        writer.add(call("A", "1", 2, "Angenommen"));
        // With only these rights, a stale version 1 sent after version 2 must still leave version
        // 2 in place.
        writer.add(call("A", "1", 1, "Anruf"));
        ASSERT_TRUE(writer.waitSent(5000));
    }
    EXPECT_EQ(rows(), QStringList{"A/1/2/Angenommen"});
}

TEST_F(JournalServerTest, TheViewerHearsNewCallsAndListensAgainAfterARestart)
{
    JournalSource source(uri_);
    source.setRetryMs(100);
    source.start();
    // The source is listening before anything is written, so the first record's announcement can
    // reach it.
    ASSERT_TRUE(waitFor([&] { return source.isListening(); }, 5000));
    QSignalSpy changed(&source, &JournalSource::changed);
    JournalWriter writer(uri_, dir_.filePath(QStringLiteral("journal.queue")));
    writer.setRetryMs(100);
    writer.add(call("A", "1", 1, "Anruf"));
    // changed fires once the new row is announced, and the day then reads back one call.
    ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }, 3000));
    EXPECT_EQ(source.readDay(QDate::currentDate()).size(), 1u);

    server_->stop();
    server_->start();
    // After the restart the source must listen again, retrying every 100 ms, before the next write
    // is announced.
    ASSERT_TRUE(waitFor([&] { return source.isListening(); }, 5000));
    changed.clear();
    writer.add(call("A", "2", 1, "Anruf"));
    ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }, 5000));
    // A reading connection from before the restart may fail once; the next read connects anew.
    EXPECT_TRUE(waitFor([&] {
        try {
            // A read that throws EADSDatabaseError counts as not yet and is tried again until 3 s
            // have passed.
            return source.readDay(QDate::currentDate()).size() == 2u;
        } catch (const EADSDatabaseError &) {
            return false;
        }
    }, 3000));
}

TEST(JournalSchemaTest, ADatabaseMadeBeforeTheJournalGetsItAndKeepsItsContacts)
{
    app();
    ScratchPostgres *server = ScratchPostgres::shared();
    if (!server)
        GTEST_SKIP() << "PostgreSQL unavailable: " << ScratchPostgres::reason().toStdString();
    ASSERT_TRUE(server->start());
    // A fresh database gets the schema file from the source tree plus one contact, standing for a
    // database made before the journal.
    const QString uri = server->newDatabase();
    const QString database = QUrl(uri).path().mid(1);
    QFile schema(QStringLiteral(VELMORA_SOURCE_DIR "/data/schema-postgresql.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    ASSERT_TRUE(server->psql(database, QString::fromUtf8(schema.readAll())
                                           + QStringLiteral("INSERT INTO contact (id, contbez) VALUES (1, 'Alt');")));
    EXPECT_FALSE(CreateServerSchema(uri, {})); // the contacts were there
    EXPECT_FALSE(CreateServerSchema(uri, {})); // and now the journal too: nothing to do
    // The insert only succeeds if the call table now exists. The DO block raises unless exactly
    // one contact is left, which makes psql fail.
    ASSERT_TRUE(server->psql(database, QStringLiteral("INSERT INTO call (desk, callid, version, calltime) VALUES ('A', '1', 1, 0);"
                                                      "DO $$ BEGIN IF (SELECT count(*) FROM contact) <> 1 THEN RAISE 'lost'; END IF; END $$;")));
}

TEST_F(JournalServerTest, ARecordTheServerRefusesIsLeftOutAndTheRestArrive)
{
    // A damaged queue: a desk name longer than the column.
    const QString queue = dir_.filePath(QStringLiteral("journal.queue"));
    {
        QFile f(queue);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(call("A", "1", 1, "Anruf").toLine());
        f.write(call(QString(200, QLatin1Char('x')), "2", 1, "Anruf").toLine());
        f.write(call("A", "3", 1, "Anruf").toLine());
    }
    QStringList notices;
    std::mutex noticesMutex;
    JournalWriter writer(uri_, queue, [&](const QString &text) {
        std::lock_guard lock(noticesMutex);
        notices << text;
    });
    writer.add(call("A", "4", 1, "Anruf"));
    ASSERT_TRUE(writer.waitSent(10000));
    QStringList arrived = rows();
    arrived.sort(); // made within a millisecond: their server times may tie
    // The refused record is left out, while the records before and after it arrive.
    EXPECT_EQ(arrived, (QStringList{"A/1/1/Anruf", "A/3/1/Anruf", "A/4/1/Anruf"}));
    std::lock_guard lock(noticesMutex);
    // Exactly one notice is given, and it names the refusal.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("refused"))) << notices[0].toStdString();
}
