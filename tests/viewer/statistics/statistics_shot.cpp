// Screenshots of the "Statistik" panel in kalvio's main window, for looking
// at them; not a test. Run offscreen, with QT_SCALE_FACTOR=2 for 2x:
//   statistics_shot <output folder>
#include "platform/DateTime.h"
#include "platform/MessageBox.h"
#include "shared/CallLog.h"
#include "shared/DatabaseCreation.h"
#include "viewer/ViewerWindow.h"
#include "viewer/statistics/StatisticsView.h"
#include "widgets/NavigationBar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <random>

namespace {

// Writes one binary call log per day for the 400 days ending today, each file a run of fixed-size
// encoded records, so the panel has more than a year to group by month and week. The fixed seed 7
// makes every run draw the same counts, callers and times; only the dates move with the current
// day.
void writeLogs(const QString &folder)
{
    std::mt19937 random(7);
    // "Angenommen" is listed twice, so the draw over the first five entries picks it two times in
    // five; the sixth status is reserved for one caller.
    const QString statuses[] = {QStringLiteral("Angenommen"), QStringLiteral("Angenommen"), QStringLiteral("Aufgelegt"),
                                QStringLiteral("Abwesend"), QStringLiteral("Abgewiesen"), QStringLiteral("Abgelehnt (a)")};
    const QString callers[] = {QStringLiteral("Müller, Hans"), QStringLiteral("Praxis Dr. Über"),
                               QStringLiteral("0301234567"), QStringLiteral("Schmidt & Söhne GmbH"),
                               QStringLiteral("0900555123"), QStringLiteral("Nummer unterdrückt"),
                               QStringLiteral("Oma"), QStringLiteral("089123456")};
    const QDate today = QDate::currentDate();
    for (int d = 0; d < 400; ++d) {
        const QDate day = today.addDays(-d);
        // Weekend days (dayOfWeek 6 and 7) get 0 to 3 calls, weekdays 0 to 11; a day that draws
        // zero still gets a file, just an empty one.
        const int calls = int(random() % (day.dayOfWeek() > 5 ? 4 : 12));
        QByteArray data(calls * CallLogRecord::kSize, '\0');
        for (int c = 0; c < calls; ++c) {
            CallLogRecord item;
            item.Service = 1;
            item.Caller = callers[random() % 8];
            // A nonzero remainder, two draws in three, goes to 4711; the rest go to 4712.
            item.CalledNumber = random() % 3 ? QStringLiteral("4711") : QStringLiteral("4712");
            // Caller index 4 always gets status index 5; every other caller draws from the first
            // five statuses.
            item.Status = item.Caller == callers[4] ? statuses[5] : statuses[random() % 5];
            const int hour = 8 + int(random() % 12);
            // CallTime counts in days: the day's number plus the time as a fraction of a day, with
            // hours 8 to 19. For example, hour 14 with a minute draw of 30 adds (14 + 0.5) / 24 ≈
            // 0.604.
            item.CallTime = platform::DateToDays(day) + (hour + (random() % 60) / 60.0) / 24;
            item.encode(data.data() + c * CallLogRecord::kSize);
        }
        // One file per day, named by day, month and four-digit year; a file that cannot be opened
        // is skipped without a message.
        QFile f(folder + QStringLiteral("/call_") + day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".log"));
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the shots go to /tmp/statistics-shots; the folder is created if missing.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/statistics-shots");
    QDir().mkpath(out);
    // The application folder, the logs and the registry folder all live here, so a run touches
    // none of the user's own files.
    QTemporaryDir dir;
    const QString appDir = dir.filePath(QStringLiteral("app"));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(logs);
    CreateDatabaseFromSql(appDir + QStringLiteral("/ads/contact.add"),
                          {QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql")}, false);
    // The LOGPATH entry under [MoniOptions] points at the generated logs folder, written before
    // the window is built.
    QFile ini(appDir + QStringLiteral("/ISDNStore"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("[MoniOptions]\r\nLOGPATH=%1\r\n").arg(logs).toUtf8());
    ini.close();
    writeLogs(logs);
    // Both variables are set before the window is constructed, so anything it reads from these
    // places comes from the temporary folder.
    qputenv("VELMORA_APPDIR", QFile::encodeName(appDir));
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("reg"))));
    platform::RecordingMessages messages(true);

    viewer::ViewerWindow form(nullptr);
    form.resize(1000, 680);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    // The panel is opened by clicking its navigation button, as a user would, rather than by
    // switching pages directly.
    QTest::mouseClick(form.navigationBar()->panelButton(viewer::ViewerWindow::StatisticsPanel), Qt::LeftButton);
    viewer::StatisticsView *view = form.statisticsFrame();
    // For example, QT_SCALE_FACTOR=2 gives "-2x"; unset gives "-1x".
    const QString suffix = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
        ? QStringLiteral("-%1x").arg(qgetenv("QT_SCALE_FACTOR").constData())
        : QStringLiteral("-1x");
    // Waits up to 30 seconds for the counting runner to finish; on timeout it warns but still
    // saves. The extra 500 ms lets the finished chart paint before the grab.
    auto shot = [&](const char *name) {
        if (!QTest::qWaitFor([&] { return !view->runner().isRunning(); }, 30000))
            std::fprintf(stderr, "statistics_shot: still counting for %s\n", name);
        QTest::qWait(500);
        form.grab().save(out + u'/' + QLatin1String(name) + suffix + QStringLiteral(".png"));
    };
    shot("statistik-monat");
    // Each period or grouping change starts another count, which the next shot waits for.
    view->setPeriod(viewer::StatisticsPeriod::Last12Months);
    shot("statistik-12monate");
    view->setPeriod(viewer::StatisticsPeriod::ThisYear);
    view->setGrouping(viewer::StatisticsGrouping::Week);
    // The chart gets focus and the bar at index 3 is made current, so the last shot shows a
    // selected bar.
    view->barChart()->setFocus();
    view->barChart()->setCurrentBar(3);
    shot("statistik-jahr-wochen");
    return 0;
}
