#include "viewer/CommandLine.h"

#include "viewer/BlockListCommands.h"
#include "viewer/ContactCommands.h"
#include "viewer/export/ExportCommand.h"
#include "viewer/statistics/StatisticsCommand.h"

#include <QCoreApplication>
#include <cstdio>

namespace viewer {

QString viewerUsage()
{
    return QStringLiteral("Aufruf: kalvio\n"
                          "        (ohne Optionen: das Fenster mit Protokollen und Kontakten)\n"
                          "       kalvio --import-vcard DATEI   Kontakte aus einer vCard-Datei übernehmen\n"
                          "       kalvio --export-vcard DATEI   alle Kontakte als vCard-Datei schreiben\n"
                          "       kalvio --import-blocklist DATEI   Sperrliste (Muster;Bezeichnung) übernehmen\n"
                          "       kalvio --export-blocklist DATEI   Sperrliste als Textdatei schreiben\n")
        + exportUsage() + statisticsUsage();
}

std::optional<int> runViewerCommand(const QStringList &args)
{
    if (args.isEmpty())
        return std::nullopt;
    // Each command is one branch here, dispatched on its first argument.
    if (const auto rc = runContactCommand(args))
        return rc;
    if (const auto rc = runBlockListCommand(args))
        return rc;
    const QString &option = args.first();
    if (option == QLatin1String("--export"))
        return runExportCommand(args);
    if (option == QLatin1String("--stats"))
        return runStatisticsCommand(args);
    std::fprintf(stderr, "kalvio: unbekannte Option \"%s\"\n%s", qPrintable(option), qPrintable(viewerUsage()));
    return 2;
}

} // namespace viewer
