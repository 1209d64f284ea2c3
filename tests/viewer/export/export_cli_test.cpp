// kalvio --export end to end: the real program, with its log folder taken
// from ISDNStore in VELMORA_APPDIR, and no display.
#include "ExportTestSupport.h"
#include "viewer/KalvioCommandFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

using exporttest::call;
using exporttest::readBack;

namespace {

using viewertest::KalvioRun;
using viewertest::kKalvio;

// Each test starts from the base command fixture's folder and adds one day log with two calls,
// which every kalvio run in the test then reads.
class ExportCli : public viewertest::KalvioCommandTest {
protected:
    void SetUp() override
    {
        KalvioCommandTest::SetUp();
        // A fatal failure in the base set-up leaves no usable folder, so the log is not written.
        if (HasFatalFailure())
            return;
        const QDate day(2004, 5, 7);
        // The file name carries the day as ddMMyyyy, so only the date 07.05.2004 on the command
        // line finds it; the 10:00 call by Meier is the newer of the two.
        exporttest::writeLog(dir_.filePath(QStringLiteral("app/logs/call_07052004.log")),
                             {call(1, QString(), QStringLiteral("0301234"), QStringLiteral("555"),
                                   QStringLiteral("Büro"), QStringLiteral("Angenommen"),
                                   QDateTime(day, QTime(9, 5, 7))),
                              call(11, QStringLiteral("Meier"), QStringLiteral("0301234"), QStringLiteral("556"),
                                   QString(), QStringLiteral("Abgewiesen"), QDateTime(day, QTime(10, 0, 0)))});
    }

    KalvioRun exportDay(const QString &date, const QString &format, const QString &file) const
    {
        // The command takes the date as dd.MM.yyyy, a format word and the target path, in that
        // order.
        return run(kKalvio, {QStringLiteral("--export"), date, format, file});
    }
};

} // namespace

TEST_F(ExportCli, WritesTheDaysLogInEachFormat)
{
    const KalvioRun xls = exportDay(QStringLiteral("07.05.2004"), QStringLiteral("xls"), out(QStringLiteral("mai.xls")));
    ASSERT_EQ(xls.exitCode, 0) << qPrintable(xls.err);
    const QJsonObject book = readBack(QStringLiteral("xls"), out(QStringLiteral("mai.xls")));
    EXPECT_EQ(book[u"sheets"].toArray(), QJsonArray{QStringLiteral("Protokoll vom 07.05.2004")});
    const QJsonArray cells = book[u"cells"].toArray();
    // Four sheet rows: an empty first row, the header and the two calls, the newest one first.
    ASSERT_EQ(cells.size(), 4);
    // The named caller fills one cell on two lines, and the 09:05 call shows the name Büro rather
    // than the number 555.
    EXPECT_EQ(cells[2].toArray()[1].toObject()[u"value"].toString(), QStringLiteral("Meier\n(0301234)"));
    EXPECT_EQ(cells[3].toArray()[2].toObject()[u"value"].toString(), QStringLiteral("Büro"));

    // The file is written under the name given, whatever its dots.
    const KalvioRun csv = exportDay(QStringLiteral("07.05.2004"), QStringLiteral("csv"), out(QStringLiteral("mai.2004.csv")));
    ASSERT_EQ(csv.exitCode, 0) << qPrintable(csv.err);
    const QJsonArray rows = readBack(QStringLiteral("csv"), out(QStringLiteral("mai.2004.csv")))[u"rows"].toArray();
    // CSV has no empty first row, only the header and the two calls; rows[1] is the 10:00 call and
    // column 3 is its time.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].toArray()[3].toString(), QStringLiteral("10:00:00"));

    // For text and HTML only the exit code and the file's existence are checked here.
    for (const QString &format : {QStringLiteral("txt"), QStringLiteral("html")}) {
        const KalvioRun r = exportDay(QStringLiteral("07.05.2004"), format, out(QStringLiteral("mai.") + format));
        EXPECT_EQ(r.exitCode, 0) << qPrintable(format) << qPrintable(r.err);
        EXPECT_TRUE(QFile::exists(out(QStringLiteral("mai.") + format)));
    }
}

TEST_F(ExportCli, FailuresGiveTheViewersMessageAndNoFile)
{
    // No log exists for 08.05.2004, so the run ends with exit code 1 and the viewer's message.
    const KalvioRun noLog = exportDay(QStringLiteral("08.05.2004"), QStringLiteral("txt"), out(QStringLiteral("x.txt")));
    EXPECT_EQ(noLog.exitCode, 1);
    EXPECT_TRUE(noLog.err.contains(QStringLiteral("Protokoll konnte nicht gefunden werden!"))) << qPrintable(noLog.err);

    // Nothing can be created in /proc, so the write itself fails.
    const KalvioRun readOnly = exportDay(QStringLiteral("07.05.2004"), QStringLiteral("html"), QStringLiteral("/proc/velmora.html"));
    EXPECT_EQ(readOnly.exitCode, 1);
    EXPECT_TRUE(readOnly.err.contains(QStringLiteral("Fehler beim Export!"))) << qPrintable(readOnly.err);

    // A full disk: the file size limit makes the write fail part way.
    const KalvioRun full = run(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\""), kKalvio,
                          QStringLiteral("--export"), QStringLiteral("07.05.2004"), QStringLiteral("xls"),
                          out(QStringLiteral("full.xls"))});
    // ulimit -f 4 caps the size of written files and trap '' XFSZ ignores the signal, so the
    // over-long write returns an error the program can report instead of ending it; exec hands $0,
    // here kalvio, the remaining arguments.
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.err.contains(QStringLiteral("Fehler beim Export!"))) << qPrintable(full.err);

    // None of the three failures left a file in the output folder, not even a partial one.
    EXPECT_EQ(outFiles(), QStringList());
}

TEST_F(ExportCli, WorksBesideARunningViewerWindow)
{
    QProcess window;
    QProcessEnvironment env = environment();
    // The window needs a platform plugin; offscreen lets it run with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.start(kKalvio, {});
    ASSERT_TRUE(window.waitForStarted());
    // The window holds the single-instance lock once its socket is there.
    const QString socket = dir_.filePath(QStringLiteral("rt/velmora/TApplication.Velmora Kalvio"));
    // Polls up to 1000 times 10 ms, ten seconds in all, for the window's socket.
    for (int i = 0; i < 1000 && !QFile::exists(socket); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(socket));

    // The export runs while the window holds the lock and still writes all three rows itself.
    const KalvioRun r = exportDay(QStringLiteral("07.05.2004"), QStringLiteral("html"), out(QStringLiteral("mai.html")));
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(readBack(QStringLiteral("html"), out(QStringLiteral("mai.html")))[u"rows"].toArray().size(), 3);
    // The export must not have closed the window.
    EXPECT_EQ(window.state(), QProcess::Running);
    window.kill();
    window.waitForFinished();
}
