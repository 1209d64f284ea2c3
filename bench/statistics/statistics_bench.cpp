// Figures for the statistics: ten years of logs (3,650 day files of 100
// calls) counted by month with a cold cache (every file read), with the
// cache in memory and with the cache file loaded afresh, the cache's size;
// with a kalvio given, `kalvio --stats` over one year with the cache warm,
// process start included.
//   statistics_bench [path/to/kalvio]   (default: the kalvio of this build)
#include "TenYearsOfLogs.h"
#include "viewer/statistics/StatisticsRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace viewer;

using bench::bestOf;
using bench::kCallsPerDay;
using bench::kDays;
using bench::writeLogs;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/stats-XXXXXX"));
    const QString app_ = dir.filePath(QStringLiteral("app"));
    const QString logs = dir.filePath(QStringLiteral("app/logs"));
    QDir().mkpath(logs);
    // Old enough that every time stamp is trusted.
    const QDate last = QDate::currentDate().addDays(-1);
    QElapsedTimer writing;
    writing.start();
    writeLogs(logs, last);
    std::printf("wrote %d day files x %d calls in %.0f ms\n", kDays, kCallsPerDay, writing.elapsed() * 1.0);

    StatisticsQuery byMonth;
    byMonth.from = last.addDays(-(kDays - 1));
    byMonth.to = last;
    byMonth.grouping = StatisticsGrouping::Month;
    const QString cacheFile = app_ + QStringLiteral("/statistics.cache");

    // Cold: the page cache is warm from writing, so this is the reading and
    // counting, not the disk.
    StatisticsCache cache(cacheFile);
    QElapsedTimer cold;
    cold.start();
    cache.load();
    const StatisticsResult first = RunStatistics(cache, logs, byMonth);
    std::printf("10 years by month, cache cold:        %8.1f ms (%d calls, %zu months)\n", cold.nsecsElapsed() / 1e6,
                first.totals.total(), first.rows.size());
    std::printf("cache file:                           %8.1f KiB\n", QFileInfo(cacheFile).size() / 1024.0);
    std::printf("10 years by month, cache in memory:   %8.1f ms\n",
                bestOf(5, [&] { RunStatistics(cache, logs, byMonth); }));
    std::printf("10 years by month, cache file loaded: %8.1f ms\n", bestOf(5, [&] {
                    StatisticsCache fresh(cacheFile);
                    fresh.load();
                    RunStatistics(fresh, logs, byMonth);
                }));
    StatisticsQuery byCaller = byMonth;
    byCaller.grouping = StatisticsGrouping::Caller;
    byCaller.msn = QStringLiteral("4712");
    std::printf("10 years by caller for one MSN, warm: %8.1f ms\n",
                bestOf(5, [&] { RunStatistics(cache, logs, byCaller); }));

    const QString kalvio = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VELMORA_KALVIO);
    if (QFileInfo(kalvio).isExecutable()) {
        QFile ini(app_ + QStringLiteral("/ISDNStore"));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[MoniOptions]\nLOGPATH=" + logs.toUtf8() + "\nLOGCOUNT=4000\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_APPDIR"), app_);
        env.remove(QStringLiteral("DISPLAY"));
        const QStringList args{QStringLiteral("--stats"), last.addDays(-364).toString(QStringLiteral("dd.MM.yyyy")),
                               last.toString(QStringLiteral("dd.MM.yyyy"))};
        auto run = [&] {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(kalvio, args);
            p.waitForFinished(60000);
            if (p.exitCode() != 0)
                std::fprintf(stderr, "kalvio: %s\n", p.readAllStandardError().constData());
        };
        run(); // the cache now holds the year
        std::printf("kalvio --stats one year, cache warm:  %8.1f ms (process start included)\n", bestOf(5, run));
    }
    return 0;
}
