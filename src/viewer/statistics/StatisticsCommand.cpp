/*
 * Handles the --stats command line: two dates in dd.MM.yyyy, then options as name/value pairs. It
 * then checks the log folder, computes the statistics against the cache file in the data folder,
 * and either prints a padded table or writes CSV to a file. When an option appears more than once,
 * its last value wins.
 */
#include "viewer/statistics/StatisticsCommand.h"

#include "platform/AppDir.h"
#include "platform/CommandApplication.h"
#include "viewer/export/ExportCommand.h"
#include "viewer/statistics/StatisticsRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace viewer {
namespace {

// The message goes to stderr in the local 8-bit encoding.
int fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 1;
}

// The message is prefixed with the program name and followed by the full usage text.
int usageError(const QString &message)
{
    std::fprintf(stderr, "kalvio: %s\n%s", message.toLocal8Bit().constData(),
                 statisticsUsage().toLocal8Bit().constData());
    return 2;
}

// Any other form gives an invalid date, which the caller reports as a usage error.
QDate parseDate(const QString &text) { return QDate::fromString(text, QStringLiteral("dd.MM.yyyy")); }

} // namespace

QString statisticsUsage()
{
    return QStringLiteral("Aufruf: kalvio --stats VON BIS [--by day|week|month|hour|caller] [--msn NUMMER] "
                          "[--csv DATEI]\n"
                          "        VON, BIS: TT.MM.JJJJ\n");
}

int runStatisticsCommand(const QStringList &args)
{
    if (args.size() < 3)
        return usageError(QStringLiteral("--stats erwartet zwei Daten"));
    StatisticsQuery query;
    query.from = parseDate(args[1]);
    query.to = parseDate(args[2]);
    if (!query.from.isValid())
        return usageError(QStringLiteral("ungültiges Datum \"%1\"").arg(args[1]));
    if (!query.to.isValid())
        return usageError(QStringLiteral("ungültiges Datum \"%1\"").arg(args[2]));
    if (query.from > query.to)
        return usageError(QStringLiteral("VON liegt nach BIS"));
    QString csvFile;
    bool csv = false;
    // Options are read in pairs from index 3. For example, "--by week --msn 123" is read at
    // indexes 3 and 5, and a trailing name with no value is an error.
    for (qsizetype i = 3; i < args.size(); i += 2) {
        const QString &option = args[i];
        if (i + 1 >= args.size())
            return usageError(QStringLiteral("%1 erwartet einen Wert").arg(option));
        const QString &value = args[i + 1];
        if (option == QLatin1String("--by")) {
            const auto grouping = GroupingFromName(value);
            if (!grouping)
                return usageError(QStringLiteral("unbekannte Einteilung \"%1\"").arg(value));
            query.grouping = *grouping;
        } else if (option == QLatin1String("--msn")) {
            // An MSN that is empty after trimming means every number.
            query.msn = value.trimmed();
        } else if (option == QLatin1String("--csv")) {
            if (value.isEmpty())
                return usageError(QStringLiteral("keine Datei angegeben"));
            csvFile = value;
            csv = true;
        } else {
            return usageError(QStringLiteral("unbekannte Option \"%1\"").arg(option));
        }
    }

    const auto app = platform::commandApplication("kalvio");
    // Without a folder named for the command line, the data folder is used.
    QString folder = commandLogFolder();
    if (folder.isEmpty())
        folder = platform::DataFolder();
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isReadable())
        return fail(QStringLiteral("Protokollverzeichnis %1 konnte nicht gelesen werden!")
                        .arg(QDir::toNativeSeparators(folder)));

    StatisticsCache cache(platform::DataPath(QString::fromLatin1(kStatisticsCacheName)));
    // The load result is ignored: a missing or damaged cache only means every day is read from its
    // file.
    cache.load();
    const StatisticsResult result = RunStatistics(cache, folder, query);
    // Unreadable files are reported but do not change the exit code.
    if (result.unreadableFiles > 0)
        std::fprintf(stderr, "kalvio: %d Protokolldatei(en) konnten nicht gelesen werden.\n", result.unreadableFiles);

    if (!csv) {
        const QByteArray text = StatisticsText(result);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        // Exit code 1 when flushing stdout fails, for example on a full disk.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves any existing file as
    // it was.
    QSaveFile out(csvFile);
    const QByteArray data = StatisticsCsv(result);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return fail(QStringLiteral("Fehler beim Export!"));
    return 0;
}

} // namespace viewer
