/*
 * Runs the command-line export. It checks the four arguments and finds the day's log file in the
 * log folder read from the settings. It then hands that file to exportLogFile with the parsed
 * format and the target file. A wrong command line goes to stderr with the usage text and exit
 * code 2; a failed export goes with exit code 1.
 */
#include "viewer/export/ExportCommand.h"

#include "platform/CommandApplication.h"
#include "viewer/export/ExportWriter.h"

#include "platform/AppDir.h"
#include "platform/DateTime.h"
#include "shared/Settings.h"
#include "shared/CallLog.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace viewer {
namespace {

// Prints the message alone, without the program name, and gives exit code 1.
int fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 1;
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "kalvio: %s\n%s", message.toLocal8Bit().constData(), exportUsage().toLocal8Bit().constData());
    return 2;
}

} // namespace

// Reads the viewer settings from the data folder's ISDNStore path only to get the log folder.
QString commandLogFolder()
{
    Settings settings(SettingsRole::Viewer);
    settings.setFiles(platform::DataPath(QStringLiteral("ISDNStore")), QString::fromLatin1(kSettingsSection),
                      QStringLiteral("kalvio"), QString());
    settings.readSettings();
    return settings.logFolder;
}

QString exportUsage()
{
    return QStringLiteral("Aufruf: kalvio --export TT.MM.JJJJ FORMAT DATEI\n"
                          "        FORMAT: txt csv xls doc html\n");
}

int runExportCommand(const QStringList &args)
{
    // args[0] is "--export", so the date, format and file are at indexes 1 to 3.
    if (args.size() != 4)
        return usageError(QStringLiteral("--export erwartet Datum, Format und Datei"));
    const QDate date = QDate::fromString(args[1], QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid())
        return usageError(QStringLiteral("ungültiges Datum \"%1\"").arg(args[1]));
    const auto format = exportFormatFromName(args[2]);
    if (!format)
        return usageError(QStringLiteral("unbekanntes Format \"%1\"").arg(args[2]));
    if (args[3].isEmpty())
        return usageError(QStringLiteral("keine Datei angegeben"));

    // The Word conversion runs a process, which wants an application object.
    const auto app = platform::commandApplication("kalvio");

    const QString logFile = LogFileNameOfDay(commandLogFolder(), platform::DateToDays(date));

    QString error;
    switch (exportLogFile(logFile, date, *format, args[3], &error)) {
    case ExportResult::Written: return 0;
    case ExportResult::LogNotFound: return fail(QStringLiteral("Protokoll konnte nicht gefunden werden!"));
    case ExportResult::ReadFailed:
        return fail(QStringLiteral("# Kalvio - Logframe - ReadLogFile\r\n") + error);
    case ExportResult::WriteFailed: return fail(exportFailureText(*format, error));
    }
    // Reached only for a result value that the switch does not name.
    return 1;
}

} // namespace viewer
