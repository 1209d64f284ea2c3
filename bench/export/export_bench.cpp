// Times `kalvio --export DD.MM.YYYY xls FILE` for a day of 10,000 calls:
// start, read, build the sheet, write the workbook, end. Prints the figures.
#include "platform/DateTime.h"
#include "shared/CallLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kCalls = 10000;
    constexpr int kRuns = 7;
    QTemporaryDir dir(qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/export-bench-XXXXXX"));
    QDir(dir.path()).mkpath(QStringLiteral("logs"));
    {
        // The child finds this ini through VELMORA_APPDIR, and LOGPATH points it at the logs
        // folder filled below.
        QFile ini(dir.filePath(QStringLiteral("ISDNStore")));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[MoniOptions]\nLOGPATH=" + dir.filePath(QStringLiteral("logs")).toUtf8() + "\n");
    }
    const QDate day(2004, 5, 7);
    QByteArray data(qsizetype(kCalls) * CallLogRecord::kSize, '\0');
    for (int i = 0; i < kCalls; ++i) {
        CallLogRecord item;
        // Service cycles through 0..22. Every third call has a caller name and every second call
        // has an MSN name, so both empty and filled fields are exported.
        item.Service = i % 23;
        item.CallerName = i % 3 ? QString() : QStringLiteral("Müller %1").arg(i % 500);
        item.Caller = QStringLiteral("030%1").arg(1000000 + i * 37);
        item.CalledNumber = QStringLiteral("4711");
        item.MsnName = i % 2 ? QStringLiteral("Büro") : QString();
        item.Status = i % 4 ? QStringLiteral("Angenommen") : QStringLiteral("Abwesend");
        // Calls are 8,640 ms apart: 10,000 × 8.64 s = 86,400 s, one day. The last call, i = 9999,
        // falls at 23:59:51.36.
        item.CallTime = platform::DateTimeToDays(QDateTime(day, QTime(0, 0).addMSecs(i * 8640)));
        item.encode(data.data() + qsizetype(i) * CallLogRecord::kSize);
    }
    // The file name's day, 07052004, must match the date given to --export, or the export finds no
    // calls.
    QFile log(dir.filePath(QStringLiteral("logs/call_07052004.log")));
    if (!log.open(QIODevice::WriteOnly) || log.write(data) != data.size())
        return 1;
    log.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_APPDIR"), dir.path());
    // DISPLAY is removed so the child runs without a display, as a command-line export would.
    env.remove(QStringLiteral("DISPLAY"));
    std::vector<double> ms;
    const QString out = dir.filePath(QStringLiteral("Protokoll.xls"));
    for (int run = 0; run < kRuns; ++run) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(VELMORA_APP_DIR "/kalvio"),
                {QStringLiteral("--export"), QStringLiteral("07.05.2004"), QStringLiteral("xls"), out});
        // Each run may take up to 60 s. A timeout or a nonzero exit prints the child's stderr and
        // ends the bench with 1.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "export_bench: kalvio --export failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        // The figure covers the whole process, from start to exit, not only the export work.
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // With 7 runs, the median is index 3 of the sorted times.
    std::sort(ms.begin(), ms.end());
    std::printf("kalvio --export of %d calls to .xls (%lld bytes): median %.1f ms, best %.1f ms, worst %.1f ms "
                "over %d runs (goal: below 500 ms)\n",
                kCalls, QFileInfo(out).size(), ms[ms.size() / 2], ms.front(), ms.back(), kRuns);
    return 0;
}
