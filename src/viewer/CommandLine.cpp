#include "viewer/CommandLine.h"

#include <cstdio>

namespace viewer {

QString viewerUsage()
{
    return QStringLiteral("Aufruf: kalvio\n"
                          "        (ohne Optionen: das Fenster mit Protokollen und Kontakten)\n");
}

std::optional<int> runViewerCommand(const QStringList &args)
{
    if (args.isEmpty())
        return std::nullopt;
    // Each command is one branch here, dispatched on its first argument.
    const QString &option = args.first();
    std::fprintf(stderr, "kalvio: unbekannte Option \"%s\"\n%s", qPrintable(option), qPrintable(viewerUsage()));
    return 2;
}

} // namespace viewer
