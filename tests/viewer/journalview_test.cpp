// The day view's choice "Dieser Platz" / "Alle Plätze" offscreen, against a
// scratch PostgreSQL server: the office's calls with the column "Platz", a
// call seen by two desks shown once, new calls shown as the server announces
// them; without a display: the rows in the server's order.
#include "shared/contactdb_fixture.h"
#include "journal/JournalSource.h"
#include "journal/JournalWriter.h"
#include "platform/FormMessages.h"
#include "shared/ServiceTexts.h"
#include "viewer/log/JournalDayChoice.h"
#include "viewer/log/JournalRows.h"
#include "viewer/log/LogDayView.h"
#include "viewer/statistics/StatisticsRunner.h"
#include "LogFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include "common/QtTestApplication.h"
#include <gtest/gtest.h>

using namespace viewer;

namespace {

const auto *const kQtEnvironment = testcommon::AddQtApplication<QApplication>("journalview_test");

JournalRecord seenAt(const char *desk, const char *id, const char *caller, const QString &status, qint64 ageMs = 0)
{
    JournalRecord r;
    r.desk = QLatin1String(desk);
    r.callId = QLatin1String(id);
    r.madeAtMs = QDateTime::currentMSecsSinceEpoch() - ageMs;
    r.call = viewerfixture::call(QLatin1String(caller), QDate::currentDate(), QTime::currentTime());
    r.call.Status = status;
    return r;
}

// Picks an entry of the combo box from the keyboard, as a user does.
void choose(QComboBox *combo, int index)
{
    combo->setFocus();
    while (combo->currentIndex() != index) {
        const int before = combo->currentIndex();
        QTest::keyClick(combo, index > before ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_NE(combo->currentIndex(), before);
    }
}

} // namespace

TEST(JournalRowsTest, RowsFollowTheServersClockAndShowTheDesksTime)
{
    std::vector<JournalCall> calls(2);
    calls[0].desk = QStringLiteral("A");
    calls[0].received = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    calls[0].call = viewerfixture::call(QStringLiteral("0301"), QDate(2026, 3, 1), QTime(10, 20)); // clock ahead
    calls[1].desk = QStringLiteral("B");
    calls[1].received = QDateTime(QDate(2026, 3, 1), QTime(10, 5));
    calls[1].call = viewerfixture::call(QStringLiteral("0302"), QDate(2026, 3, 1), QTime(10, 5));
    const std::vector<JournalRow> rows = JournalRowsOf(calls);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].desk, QStringLiteral("B")); // newest by the server first
    EXPECT_EQ(rows[1].desk, QStringLiteral("A"));
    EXPECT_EQ(rows[1].row.time, QStringLiteral("10:20:00"));
}

TEST(JournalViewTest, AllDesksShowsTheOfficeLiveWithTheDeskColumn)
{
    const StoreDb db(Store::PostgreSQL); // contacts and the call journal
    SKIP_UNLESS_AVAILABLE(db);
    const QString uri = db.connectPath;

    QTemporaryDir dir;
    JournalWriter writer(uri, dir.filePath(QStringLiteral("journal.queue")));
    const QString elsewhere = ReasonText(0x349A);
    writer.add(seenAt("Empfang", "e1", "0301111", elsewhere));
    writer.add(seenAt("Buero", "b1", "0301111", ReasonText(0x3490)));
    writer.add(seenAt("Buero", "b2", "0302222", QStringLiteral("Anruf")));
    ASSERT_TRUE(writer.waitSent(10000));

    JournalSource source(uri);
    platform::FormMessages form;
    LogDayView view(&form);
    view.resize(700, 400);
    view.setJournal(&source);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    JournalDayChoice *choice = view.journalChoice();
    ASSERT_NE(choice, nullptr);
    QComboBox *combo = view.findChild<QComboBox *>(QStringLiteral("placeChoice"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Dieser Platz"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Alle Plätze"));
    EXPECT_EQ(view.grid()->model()->columnCount(), LogColumnCount);

    EXPECT_FALSE(source.isListening()) << "no connection before the office is asked for";
    choose(combo, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.isListening(); }, 5000));
    QAbstractItemModel *shown = view.grid()->model();
    ASSERT_EQ(shown->columnCount(), LogColumnCount + 1);
    EXPECT_EQ(shown->headerData(JournalGridModel::kDeskColumn, Qt::Horizontal).toString(), QStringLiteral("Platz"));
    // The call that rang at both desks once, with the desk that took it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->rowCount() == 2; }, 5000)) << shown->rowCount();
    EXPECT_EQ(shown->index(0, JournalGridModel::kDeskColumn).data().toString(), QStringLiteral("Buero"));
    EXPECT_EQ(shown->index(1, JournalGridModel::kDeskColumn).data().toString(), QStringLiteral("Buero"));
    EXPECT_EQ(shown->index(1, ColCaller).data().toString(), QStringLiteral("0301111"));

    // A new call at another desk shows without any click.
    QElapsedTimer clock;
    clock.start();
    writer.add(seenAt("Empfang", "e2", "0303333", QStringLiteral("Anruf")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->rowCount() == 3; }, 1000)) << "not shown within a second";
    EXPECT_EQ(shown->index(0, ColCaller).data().toString(), QStringLiteral("0303333"));
    EXPECT_EQ(shown->index(0, JournalGridModel::kDeskColumn).data().toString(), QStringLiteral("Empfang"));
    std::fprintf(stderr, "call to row: %lld ms\n", static_cast<long long>(clock.elapsed()));

    // Back to this desk's own day file.
    const int width = view.grid()->columnWidth(ColStatus);
    choose(combo, 0);
    EXPECT_EQ(view.grid()->model()->columnCount(), LogColumnCount);
    EXPECT_EQ(view.grid()->columnWidth(ColStatus), width);
}

// A server that takes the connection and then says nothing (hung, not
// stopped): the reads wait on a worker, the window goes on.
TEST(JournalViewTest, AHungServerDoesNotHoldTheWindow)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    JournalSource source(QStringLiteral("postgresql://kalvio:pult@127.0.0.1:%1/kontakte").arg(silent.serverPort()));
    platform::FormMessages form;
    LogDayView view(&form);
    view.setJournal(&source);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    JournalDayChoice *choice = view.journalChoice();
    QComboBox *combo = view.findChild<QComboBox *>(QStringLiteral("placeChoice"));
    ASSERT_NE(combo, nullptr);

    bool readingWhenFired = false;
    QTimer::singleShot(50, [&] { readingWhenFired = choice->isReading(); });
    choose(combo, 1);
    EXPECT_TRUE(choice->isReading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return readingWhenFired; }, 1000)) << "the timer did not fire while the read hung";
    // Another day asked for meanwhile; the first read's late answer is not it.
    choice->setDay(QDate(2026, 3, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !choice->isReading(); }, 10000));
    EXPECT_FALSE(choice->lastError().isEmpty());
    EXPECT_EQ(view.grid()->model()->rowCount(), 0);
    EXPECT_FALSE(source.isListening());
    choose(combo, 0);
}

// Days asked for one after another: the grid ends with the last one's calls,
// whichever read the server answers last.
TEST(JournalViewTest, OnlyTheLastDayAskedForIsShown)
{
    const StoreDb db(Store::PostgreSQL); // contacts and the call journal
    SKIP_UNLESS_AVAILABLE(db);
    const QString uri = db.connectPath;
    QTemporaryDir dir;
    JournalWriter writer(uri, dir.filePath(QStringLiteral("journal.queue")));
    writer.add(seenAt("Empfang", "e1", "0301111", QStringLiteral("Anruf")));
    ASSERT_TRUE(writer.waitSent(10000));

    JournalSource source(uri);
    platform::FormMessages form;
    LogDayView view(&form);
    view.setJournal(&source);
    JournalDayChoice *choice = view.journalChoice();
    QComboBox *combo = view.findChild<QComboBox *>(QStringLiteral("placeChoice"));
    choose(combo, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.grid()->model()->rowCount() == 1; }, 5000));
    for (int round = 0; round < 5; ++round) {
        choice->setDay(QDate::currentDate());
        choice->setDay(QDate::currentDate().addDays(-1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !choice->isReading(); }, 5000));
        QTest::qWait(20); // an answer for the earlier day would land here
        EXPECT_EQ(view.grid()->model()->rowCount(), 0) << "round " << round;
        choice->setDay(QDate::currentDate());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.grid()->model()->rowCount() == 1; }, 5000));
    }
}

// The statistics over the journal count the office's calls as "Alle Plätze"
// shows them: a call that rang at two desks once, by its outcome at the desk
// that took it.
TEST(JournalStatisticsTest, TheOfficesCallsAreCountedOnceEach)
{
    const StoreDb db(Store::PostgreSQL); // contacts and the call journal
    SKIP_UNLESS_AVAILABLE(db);
    const QString uri = db.connectPath;
    QTemporaryDir dir;
    JournalWriter writer(uri, dir.filePath(QStringLiteral("journal.queue")));
    const QString answered = QStringLiteral("Angenommen");
    writer.add(seenAt("Empfang", "e1", "0301111", ReasonText(0x349A)));
    writer.add(seenAt("Buero", "b1", "0301111", answered));
    writer.add(seenAt("Buero", "b2", "0302222", QStringLiteral("Anruf")));
    writer.add(seenAt("Empfang", "e2", "0303333", answered, 2 * 86400 * 1000LL));
    ASSERT_TRUE(writer.waitSent(10000));

    StatisticsQuery query;
    query.from = QDate::currentDate().addDays(-2);
    query.to = QDate::currentDate();
    const StatisticsResult result = RunJournalStatistics(uri, query);
    EXPECT_EQ(result.totals.total(), 3);
    EXPECT_EQ(result.totals.of(CallOutcome::Answered), 2);
    EXPECT_EQ(result.totals.of(CallOutcome::Missed), 1);
    EXPECT_EQ(result.daysWithLog, 2);
    ASSERT_EQ(result.rows.size(), 3u);
    int today = 0;
    for (const StatisticsRow &r : result.rows)
        if (r.firstDay == QDate::currentDate())
            today = r.counts.total();
    EXPECT_EQ(today, 2);

    // A server that does not answer: this desk's own figures (here none) instead.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    StatisticsRunner runner{QString()};
    QSignalSpy finished(&runner, &StatisticsRunner::finished);
    runner.start(dir.path(), query, QStringLiteral("postgresql://kalvio:pult@127.0.0.1:%1/kontakte").arg(silent.serverPort()));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(0).value<StatisticsResult>().totals.total(), 0);
}
