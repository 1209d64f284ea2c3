// Figures for kalvio (offscreen, median of several runs):
//  - opening a day of 10,000 calls (read, fill, sort, show)
//  - re-reading the shown day of 1,000 calls after a 1729
//  - day list and calendar from 3,650 log files
//  - the search over 3,650 files of 100 calls: first results and all
#include "platform/AppWindow.h"
#include "platform/DateTime.h"
#include "platform/MessageBox.h"
#include "shared/CallLog.h"
#include "viewer/log/CallSearch.h"
#include "viewer/ViewerWindow.h"
#include "viewer/log/LogDayView.h"
#include "viewer/ViewerMessages.h"
#include "widgets/NavigationBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString scratchTemplate()
{
    // When BENCH_TMPDIR is set and not empty it chooses where scratch folders go; otherwise /tmp
    // is used. QTemporaryDir replaces the trailing XXXXXX to make each folder unique.
    const QByteArray base = qgetenv("BENCH_TMPDIR");
    return (base.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(base)) + QStringLiteral("/viewer-XXXXXX");
}

void writeDay(const QString &folder, const QDate &day, int calls)
{
    // All records sit back to back in one zero-filled buffer, and record i is encoded at offset i
    // * kSize, so a single write stores the whole day.
    QByteArray data(qsizetype(calls) * CallLogRecord::kSize, '\0');
    for (int i = 0; i < calls; ++i) {
        CallLogRecord item;
        item.Service = i % 5 == 0 ? 4 : 1;
        // Callers differ per call as six zero-padded digits after 0301; for i = 1 the number is
        // 0301007919.
        item.Caller = QStringLiteral("0301%1").arg(i * 7919 % 1000000, 6, 10, QLatin1Char('0'));
        // Every tenth call has a name, so a day of 100 calls has ten named calls (i = 0, 10, …,
        // 90); the search report below expects 36,500 matches from these.
        if (i % 10 == 0)
            item.CallerName = QStringLiteral("Müller, Hans");
        item.CalledNumber = QStringLiteral("4711");
        item.MsnName = QStringLiteral("Büro");
        item.Status = QStringLiteral("angenommen");
        // The time is the day's serial plus i seconds as a fraction of a day; call 3,600 lands at
        // 3600 / 86400 ≈ 0.0417, one hour in.
        item.CallTime = platform::DateToDays(day) + double(i % 86400) / 86400.0;
        item.encode(data.data() + qsizetype(i) * CallLogRecord::kSize);
    }
    QFile f(folder + QStringLiteral("/call_") + day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".log"));
    // A failed write is only reported on stderr, and the benchmark carries on.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        std::fprintf(stderr, "viewer_bench: cannot write %s\n", qPrintable(f.fileName()));
}

// Runs prepare untimed before each measured call and returns the middle of the sorted times in
// milliseconds; with 7 runs that is the 4th smallest. For an even count it takes the upper of the
// two middle values.
double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &measured)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        measured();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void report(const char *what, double ms, double limit = 0)
{
    if (limit > 0)
        std::printf("%-58s %8.1f ms  (target < %.0f ms)\n", what, ms, limit);
    else
        std::printf("%-58s %8.1f ms\n", what, ms);
}

struct Folder {
    QTemporaryDir dir{scratchTemplate()};
    // Members initialise in declaration order, so dir exists before these paths are built from it.
    QString app = dir.filePath(QStringLiteral("app"));
    QString logs = dir.filePath(QStringLiteral("logs"));
    Folder()
    {
        QDir().mkpath(app);
        QDir().mkpath(logs);
        QFile ini(app + QStringLiteral("/ISDNStore"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[MoniOptions]\r\nLOGPATH=%1\r\n").arg(logs).toUtf8());
        // This is set before the window in the same block is built. Each block makes its own
        // Folder, and the QTemporaryDir removes it when the block ends.
        qputenv("VELMORA_APPDIR", QFile::encodeName(app));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::RecordingMessages quiet;
    const QDate today = QDate::currentDate();

    {
        Folder f;
        writeDay(f.logs, today.addDays(-1), 10000);
        writeDay(f.logs, today.addDays(-2), 10);
        viewer::ViewerWindow form(nullptr);
        form.show();
        form.navigationBar()->setActivePanel(viewer::ViewerWindow::ListPanel);
        QTableWidget *list = form.dayList();
        // Prepare selects row 1 and lets its events settle. The timed part then selects row 0
        // again, so each run is a real change of day, and the synchronous repaint puts drawing
        // inside the measured time.
        const double open = medianMs(
            7,
            [&] {
                list->setCurrentCell(1, 0);
                QApplication::processEvents();
            },
            [&] {
                list->setCurrentCell(0, 0);
                form.logFrame()->grid()->viewport()->repaint();
            });
        // Confirms that the timed selection showed the 10,000-call day; the wrong row would give a
        // fast but meaningless figure.
        if (form.logFrame()->model().rowCount() != 10000)
            std::fprintf(stderr, "viewer_bench: the day shows %d calls\n", form.logFrame()->model().rowCount());
        report("open a day of 10,000 calls (read, fill, sort, show)", open, 100);
    }
    {
        Folder f;
        writeDay(f.logs, today, 1000);
        viewer::ViewerWindow form(nullptr);
        form.show();
        form.navigationBar()->setActivePanel(viewer::ViewerWindow::ListPanel);
        const double reread = medianMs(
            15, [] { QApplication::processEvents(); },
            [&] {
                // The message handler is called directly, not posted, and the grid repaints at
                // once, so the figure runs from handling the message through to drawing.
                form.appMessage({viewer::kMsgNewLogRecord, 0, 0});
                form.logFrame()->grid()->viewport()->repaint();
            });
        report("re-read the shown day of 1,000 calls after 1729", reread, 20);
    }
    {
        Folder f;
        for (int d = 0; d < 3650; ++d)
            writeDay(f.logs, today.addDays(-d), 100);
        viewer::ViewerWindow form(nullptr);
        form.show();
        const double list = medianMs(
            5, [] { QApplication::processEvents(); },
            [&] {
                form.getLogs();
                form.dayList()->viewport()->repaint();
            });
        report("day list and calendar from 3,650 log files", list, 200);

        viewer::CallSearch search;
        double first = -1, all = -1;
        QElapsedTimer t;
        // Only the first batch of hits sets first, so it marks when results first arrived.
        QObject::connect(&search, &viewer::CallSearch::hitsFound, [&](const std::vector<viewer::SearchHit> &) {
            if (first < 0)
                first = double(t.nsecsElapsed()) / 1e6;
        });
        QObject::connect(&search, &viewer::CallSearch::finished, [&](int) { all = double(t.nsecsElapsed()) / 1e6; });
        std::vector<double> firsts, alls;
        for (int run = 0; run < 5; ++run) {
            first = all = -1;
            t.start();
            search.start(f.logs, QStringLiteral("muller"));
            // Spins the event loop, blocking up to 50 ms per pass, until the finished handler has
            // stored a time.
            while (all < 0)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            firsts.push_back(first);
            alls.push_back(all);
        }
        std::sort(firsts.begin(), firsts.end());
        std::sort(alls.begin(), alls.end());
        // Index 2 of the five sorted runs is the median. A run without hits leaves -1 in firsts,
        // and that value sorts first.
        report("search 3,650 files x 100 calls: first results", firsts[2], 300);
        report("search 3,650 files x 100 calls: all 36,500 matches", alls[2]);
    }
    return 0;
}
