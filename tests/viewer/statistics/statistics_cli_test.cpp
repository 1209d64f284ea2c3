// kalvio --stats end to end: the real program against a scratch log folder
// named by ISDNStore in VELMORA_APPDIR, with no display.
#include "../export/ExportTestSupport.h"
#include "StatisticsFixture.h"
#include "viewer/KalvioCommandFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using statsfixture::callAt;

namespace {

using viewertest::KalvioRun;

// Gives every test two day files in the log folder that the base fixture prepared: four calls over
// two days of one ISO week, which the day, week, month, hour and caller tables below all divide up
// differently.
class StatisticsCli : public viewertest::KalvioCommandTest {
protected:
    void SetUp() override
    {
        KalvioCommandTest::SetUp();
        // Stops if the base fixture's setup failed, because there would be no folder to write the
        // days into.
        if (HasFatalFailure())
            return;
        const QString logs = this->logs();
        // These statuses fill the angenommen, aufgelegt/verpasst and gesperrt columns; the 09:30
        // call goes to MSN 4712 and every other call goes to 4711.
        const QString a = QStringLiteral("Angenommen"), hung = QStringLiteral("Aufgelegt"),
                      blocked = QStringLiteral("Abgelehnt (a)");
        // Thursday 31.12.2026 and Friday 01.01.2027: one ISO week.
        viewerfixture::writeDay(logs, QDate(2026, 12, 31),
                                {callAt(QDate(2026, 12, 31), 9, 0, a, QStringLiteral("Meier")),
                                 callAt(QDate(2026, 12, 31), 9, 30, hung, QStringLiteral("0301234"), QStringLiteral("4712"))});
        // The two blocked calls from 0900555 at 20:00 and 20:05 both count in the 20:00 hour and
        // on one caller row.
        viewerfixture::writeDay(logs, QDate(2027, 1, 1),
                                {callAt(QDate(2027, 1, 1), 20, 0, blocked, QStringLiteral("0900555")),
                                 callAt(QDate(2027, 1, 1), 20, 5, blocked, QStringLiteral("0900555"))});
    }

    KalvioRun stats(const QStringList &args) const
    {
        // Every run starts with --stats, followed by the dates and options of the case.
        return run(viewertest::kKalvio, QStringList{QStringLiteral("--stats")} + args);
    }
};

} // namespace

TEST_F(StatisticsCli, PrintsTheTableForEachGrouping)
{
    // Each case needs only the listed lines to appear somewhere in the output, so header and row
    // order are not checked here.
    const struct {
        QStringList args;
        QStringList lines; // lines the table must hold, blanks collapsed
    } cases[] = {
        {{QStringLiteral("30.12.2026"), QStringLiteral("02.01.2027")},
         {QStringLiteral("Zeitraum angenommen aufgelegt/verpasst abgelehnt gesperrt gesamt"),
          QStringLiteral("30.12.2026 0 0 0 0 0"), QStringLiteral("31.12.2026 1 1 0 0 2"),
          QStringLiteral("01.01.2027 0 0 0 2 2"), QStringLiteral("02.01.2027 0 0 0 0 0"),
          QStringLiteral("Summe 1 1 0 2 4")}},
        {{QStringLiteral("30.12.2026"), QStringLiteral("02.01.2027"), QStringLiteral("--by"), QStringLiteral("week")},
         {QStringLiteral("KW 53/2026 1 1 0 2 4"), QStringLiteral("Summe 1 1 0 2 4")}},
        {{QStringLiteral("01.12.2026"), QStringLiteral("31.01.2027"), QStringLiteral("--by"), QStringLiteral("month")},
         {QStringLiteral("12.2026 1 1 0 0 2"), QStringLiteral("01.2027 0 0 0 2 2")}},
        {{QStringLiteral("01.12.2026"), QStringLiteral("31.01.2027"), QStringLiteral("--by"), QStringLiteral("hour")},
         {QStringLiteral("Stunde angenommen aufgelegt/verpasst abgelehnt gesperrt gesamt"),
          QStringLiteral("09:00 1 1 0 0 2"), QStringLiteral("20:00 0 0 0 2 2")}},
        {{QStringLiteral("01.12.2026"), QStringLiteral("31.01.2027"), QStringLiteral("--by"), QStringLiteral("caller"),
          QStringLiteral("--msn"), QStringLiteral("4711")},
         {QStringLiteral("0900555 0 0 0 2 2"), QStringLiteral("Meier 1 0 0 0 1"), QStringLiteral("Summe 1 0 0 2 3")}},
        // An empty period is an answer, not an error.
        {{QStringLiteral("01.06.2026"), QStringLiteral("01.06.2026")},
         {QStringLiteral("01.06.2026 0 0 0 0 0"), QStringLiteral("Summe 0 0 0 0 0")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(u' ')));
        const KalvioRun r = stats(c.args);
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        QStringList lines;
        // simplified() turns each run of column padding into a single blank, so the expected lines
        // do not depend on column widths.
        for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts))
            lines << line.simplified();
        for (const QString &expected : c.lines)
            EXPECT_TRUE(lines.contains(expected)) << qPrintable(expected) << "\n" << qPrintable(r.out);
    }
    // The cache sits in the data folder and gives the same figures.
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("app/statistics.cache"))));
    // Two runs over the same period must print exactly the same table.
    const KalvioRun first = stats({QStringLiteral("01.12.2026"), QStringLiteral("31.01.2027")});
    const KalvioRun again = stats({QStringLiteral("01.12.2026"), QStringLiteral("31.01.2027")});
    EXPECT_EQ(first.out, again.out);
}

TEST_F(StatisticsCli, WritesCsvReadBackByPython)
{
    // With --csv the table goes to the file only, and standard output stays empty.
    const KalvioRun r = stats({QStringLiteral("31.12.2026"), QStringLiteral("01.01.2027"), QStringLiteral("--by"),
                               QStringLiteral("caller"), QStringLiteral("--csv"), out(QStringLiteral("anrufer.csv"))});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty());
    const QJsonArray rows = exporttest::readBack(QStringLiteral("csv"), out(QStringLiteral("anrufer.csv")))[u"rows"].toArray();
    // Five rows: the header, then 0900555 (2 calls), then 0301234 and Meier with 1 each, and the
    // Summe row whose last column is 4.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].toArray()[2].toString(), QStringLiteral("aufgelegt/verpasst"));
    // Every field comes back as text, counts included.
    EXPECT_EQ(rows[1].toArray(), (QJsonArray{QStringLiteral("0900555"), QStringLiteral("0"), QStringLiteral("0"),
                                             QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("2")}));
    EXPECT_EQ(rows[4].toArray()[5].toString(), QStringLiteral("4"));
}

TEST_F(StatisticsCli, WrongCommandLinesAndFailures)
{
    // Exit code 2 marks a wrong command line, while 1 marks a failure while running; the case
    // under /proc gives 1 because its file cannot be created there.
    const struct {
        QStringList args;
        int exitCode;
        const char *message;
    } cases[] = {
        {{QStringLiteral("31.12.2026")}, 2, "--stats erwartet zwei Daten"},
        {{QStringLiteral("31.02.2026"), QStringLiteral("01.03.2026")}, 2, "ungültiges Datum \"31.02.2026\""},
        {{QStringLiteral("02.01.2027"), QStringLiteral("01.01.2027")}, 2, "VON liegt nach BIS"},
        {{QStringLiteral("01.01.2027"), QStringLiteral("02.01.2027"), QStringLiteral("--by"), QStringLiteral("year")},
         2, "unbekannte Einteilung \"year\""},
        {{QStringLiteral("01.01.2027"), QStringLiteral("02.01.2027"), QStringLiteral("--msn")}, 2,
         "--msn erwartet einen Wert"},
        {{QStringLiteral("01.01.2027"), QStringLiteral("02.01.2027"), QStringLiteral("--pdf"), QStringLiteral("x")},
         2, "unbekannte Option \"--pdf\""},
        {{QStringLiteral("01.01.2027"), QStringLiteral("02.01.2027"), QStringLiteral("--csv"),
          QStringLiteral("/proc/velmora.csv")},
         1, "Fehler beim Export!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(u' ')));
        const KalvioRun r = stats(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << qPrintable(r.err);
        // Only a wrong command line also prints the usage text.
        if (c.exitCode == 2) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("Aufruf: kalvio --stats"))) << qPrintable(r.err);
        }
    }

    // A log folder that does not exist is a failure with exit code 1, not an empty period, and
    // nothing is printed on standard output.
    setLogFolder(dir_.filePath(QStringLiteral("missing")));
    const KalvioRun noFolder = stats({QStringLiteral("01.01.2027"), QStringLiteral("02.01.2027")});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_TRUE(noFolder.err.contains(QStringLiteral("konnte nicht gelesen werden"))) << qPrintable(noFolder.err);
    EXPECT_TRUE(noFolder.out.isEmpty());
}
