/*
 * Runs the contact import or export asked for on the command line, without opening a window. It
 * checks the arguments, opens the contact database in the viewer role, and then either imports a
 * vCard file through a ContactStore or exports the contacts to one. The count goes to stdout and
 * every message goes to stderr. Exit code 2 means a wrong argument count, 1 means a database or
 * file failure, and 0 means success.
 */
#include "viewer/ContactCommands.h"

#include "platform/Exceptions.h"
#include "shared/ContactDatabase.h"
#include "viewer/CommandLine.h"
#include "platform/CommandApplication.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/VCardTransfer.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace viewer {

namespace {

// Prefixes each message with the program name and encodes it in the local 8-bit charset for the
// terminal.
void printErr(const QString &text)
{
    std::fprintf(stderr, "kalvio: %s\n", text.toLocal8Bit().constData());
}

} // namespace

std::optional<int> runContactCommand(const QStringList &args)
{
    if (args.isEmpty())
        return std::nullopt;
    const QString option = args.first();
    const bool import = option == QLatin1String("--import-vcard");
    const bool exportCards = option == QLatin1String("--export-vcard");
    // Any other first argument returns nullopt, so the caller handles the arguments as a normal
    // start.
    if (!import && !exportCards)
        return std::nullopt;
    // For example, "--import-vcard" alone, or followed by two files, gives exit code 2 before the
    // database is touched.
    if (args.size() != 2 || args[1].isEmpty()) {
        printErr(QStringLiteral("%1 erwartet genau eine Datei.").arg(option));
        return 2;
    }
    const QString file = args[1];

    // Qt's SQL drivers want an application object; no display is needed.
    const auto app = platform::commandApplication("kalvio");

    ContactDatabase dm(ContactDatabaseRole::Viewer);
    try {
        dm.openDatabase();
    } catch (const std::exception &e) {
        printErr(QStringLiteral("Keine Verbindung zur Datenbank: ") + platform::describeException(e));
        return 1;
    }
    if (import) {
        ContactStore store(&dm.databaseConnection);
        const VCardImportResult r = ImportVCardFile(store, file);
        // Notes are printed even when the import succeeds.
        for (const QString &note : r.notes)
            printErr(note);
        if (!r.ok) {
            // CRLF line breaks in the error become plain newlines on stderr.
            printErr(QString(r.error).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            printErr(QStringLiteral("Es wurde nichts importiert."));
            return 1;
        }
        // Only the count goes to stdout, so a script can read it on its own.
        std::printf("%d\n", r.added);
        return 0;
    }
    const VCardExportResult r = ExportVCardFile(&dm.databaseConnection, file);
    if (!r.ok) {
        printErr(r.error);
        return 1;
    }
    std::printf("%d\n", r.written);
    return 0;
}

} // namespace viewer
