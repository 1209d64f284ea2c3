// Figures of the call journal on a PostgreSQL server on the same machine:
// - a record added at desk A until the listener at desk B is told (LISTEN/NOTIFY);
// - 10,000 records queued during an outage, sent after the server is back;
// - what handing a record over costs the call path while the server is down;
// - "Alle Plätze" for one day of a journal of 1,000,000 calls.
// Prints milliseconds; exits 1 when no server can be started.
#include "common/ScratchPostgres.h"
#include "journal/JournalDay.h"
#include "journal/JournalSource.h"
#include "journal/JournalWriter.h"
#include "shared/ContactStoreChoice.h"
#include "shared/ServerSchema.h"
#include "viewer/log/CallSearch.h"
#include "viewer/log/JournalRows.h"
#include "viewer/statistics/StatisticsRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Picks the value at index floor(size·p), clamped to the last one. For 50 values, p = 0.95 gives
// index 47, and p = 1.0 gives the maximum.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// n makes both callId and caller unique per record; for example, n = 5 gives bench-5 and
// 0301000005.
JournalRecord record(const QString &desk, int n)
{
    JournalRecord r;
    r.desk = desk;
    r.callId = QStringLiteral("bench-%1").arg(n);
    r.madeAtMs = QDateTime::currentMSecsSinceEpoch();
    r.call.Service = 1;
    r.call.Caller = QStringLiteral("030%1").arg(1000000 + n);
    r.call.CalledNumber = QStringLiteral("4711");
    r.call.Status = QStringLiteral("Anruf");
    r.call.CallTime = platform::NowDays();
    return r;
}

// Handles events in waits of up to 5 ms until done holds or ms have passed. A timeout returns
// silently, so a lost event shows up as a time near the limit rather than as an error.
void waitEvents(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // If no server can be had, the bench prints the reason and exits 1.
    ScratchPostgres *server = ScratchPostgres::shared();
    if (!server) {
        std::fprintf(stderr, "journal_bench: %s\n", qPrintable(ScratchPostgres::reason()));
        return 1;
    }
    const QString uri = server->newDatabase();
    CreateServerSchema(uri, {});
    QTemporaryDir dir;

    {
        JournalWriter deskA(uri, dir.filePath(QStringLiteral("a.queue")));
        JournalSource deskB(uri);
        deskB.start();
        // The first record is only added once B is listening; otherwise its notification could be
        // sent before B is there to receive it.
        waitEvents([&] { return deskB.isListening(); }, 5000);
        int told = 0;
        // told counts B's changed signals, and each measurement waits for it to rise above the
        // count taken before the add.
        QObject::connect(&deskB, &JournalSource::changed, [&] { ++told; });
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            // Calls seconds apart, as at a desk; a burst is read at most every 250 ms.
            QElapsedTimer pause;
            pause.start();
            // The 300 ms pause is longer than the 250 ms read window, so each record is read on
            // its own and not as part of a burst.
            waitEvents([&] { return pause.elapsed() >= 300; }, 300);
            const int before = told;
            QElapsedTimer t;
            t.start();
            deskA.add(record(QStringLiteral("A"), i));
            waitEvents([&] { return told > before; }, 5000);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("record at desk A -> announced at desk B: median %.1f ms, p95 %.1f ms (50 calls)\n",
                    percentile(ms, 0.5), percentile(ms, 0.95));
    }

    {
        JournalWriter desk(uri, dir.filePath(QStringLiteral("backlog.queue")));
        // The short retry interval lets the writer notice the restarted server soon, which keeps
        // the backlog figure from being mostly waiting time.
        desk.setRetryMs(200);
        // The server is stopped before the adds, so every add is handed over while it is down, and
        // this timing is the cost to the call path.
        server->stop();
        std::vector<double> addUs;
        const int backlog = 10000;
        for (int i = 0; i < backlog; ++i) {
            QElapsedTimer t;
            t.start();
            desk.add(record(QStringLiteral("backlog"), i));
            addUs.push_back(double(t.nsecsElapsed()) / 1e3);
        }
        std::printf("handing a record over while the server is down: median %.1f us, p99 %.1f us, max %.1f us\n",
                    percentile(addUs, 0.5), percentile(addUs, 0.99), percentile(addUs, 1.0));
        desk.waitSent(0);
        QElapsedTimer t;
        // The timer starts after start() returns, so the server's own startup is not part of the
        // backlog figure.
        server->start();
        t.start();
        const bool sent = desk.waitSent(60000);
        std::printf("backlog of %d records sent after the restart: %.0f ms%s\n", backlog, double(t.elapsed()),
                    sent ? "" : " (not all sent within 60 s)");
    }

    {
        // 1,000,000 calls over 200 days of four desks, made on the server.
        const QString db = uri.section(QLatin1Char('/'), -1);
        QElapsedTimer fill;
        fill.start();
        // User triggers are off during the bulk insert so the million rows fire none of them, and
        // ANALYZE refreshes the planner statistics afterwards. received is spaced 17,280 ms apart,
        // and 1,000,000 × 17.28 s = 200 days. n / 5000 gives 5,000 calls per day. n % 4 gives four
        // desks, and n % 50000 gives 50,000 callers.
        server->psql(db, QStringLiteral(
            "ALTER TABLE call DISABLE TRIGGER USER;"
            "INSERT INTO call (desk, callid, version, received, calltime, service, caller, msn, status) "
            "SELECT 'desk' || (n % 4), 'fill-' || n, 2, now() - (n * interval '17280 milliseconds'), 46000 + n / 5000.0, 1, "
            "'030' || (n % 50000), '4711', 'Aufgelegt' FROM generate_series(1, 1000000) AS n;"
            "ALTER TABLE call ENABLE TRIGGER USER; ANALYZE call;"));
        std::printf("journal of 1,000,000 calls made in %.0f s\n", double(fill.elapsed()) / 1000.0);
        OpenServerDatabase(QStringLiteral("bench-read"), uri, true);
        QSqlDatabase read = QSqlDatabase::database(QStringLiteral("bench-read"));
        // The guard closes the connection and drops this handle when the block ends, so
        // removeDatabase at the end of main finds no handle still using it.
        struct Close {
            QSqlDatabase &db;
            ~Close() { db.close(); db = QSqlDatabase(); }
        } close{read};
        // 100 days back lies in the middle of the 200 filled days.
        const QDate day = QDate::currentDate().addDays(-100);
        std::vector<double> ms;
        size_t rows = 0;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            // This read uses the connection opened above and reused for all 10 runs.
            rows = viewer::JournalRowsOf(CollapseSharedCalls(ReadJournalDay(read, day))).size();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("\"Alle Plätze\" for one day (%zu calls) of 1,000,000: median %.1f ms, max %.1f ms\n", rows,
                    percentile(ms, 0.5), percentile(ms, 1.0));
        // As kalvio reads it: on a worker, over a connection of its own made for the read.
        ms.clear();
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            // Each run opens its own server connection for the read, so the time includes
            // connecting.
            rows = viewer::JournalRowsOf(CollapseSharedCalls(ReadJournalDayFromServer(uri, day))).size();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("the same with its own connection (kalvio's worker): median %.1f ms, max %.1f ms\n",
                    percentile(ms, 0.5), percentile(ms, 1.0));
        {
            // The range from 130 to 100 days back, both ends included, is 31 days.
            viewer::StatisticsQuery month;
            month.from = QDate::currentDate().addDays(-130);
            month.to = QDate::currentDate().addDays(-100);
            QElapsedTimer t;
            t.start();
            const viewer::StatisticsResult result = viewer::RunJournalStatistics(uri, month);
            std::printf("statistics of 31 days of the journal (%d calls): %.0f ms\n", result.totals.total(),
                        double(t.nsecsElapsed()) / 1e6);
        }
        {
            // 03049999 is one of the fill's callers, the one with n % 50000 = 49999.
            const viewer::SearchPattern pattern(QStringLiteral("03049999"));
            // The cancel flag stays false, so the search always covers the whole journal.
            const std::atomic<bool> never{false};
            int days = 0;
            QElapsedTimer t;
            t.start();
            // The batch callback only counts how often it is called, and the output reports that
            // count as days.
            const int hits = viewer::SearchJournal(
                uri, [&](const CallLogRecord &c) { return pattern.matches(c); }, never,
                [&](std::vector<viewer::SearchHit> &&) { ++days; });
            std::printf("search over the whole journal (1,000,000 calls): %d hits on %d days in %.0f ms\n", hits, days,
                        double(t.nsecsElapsed()) / 1e6);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-read"));
    return 0;
}
