#include "viewer/BlockListCommands.h"

#include "blocklist/BlockRuleStore.h"
#include "platform/AppDir.h"
#include "platform/AppWindow.h"
#include "platform/CommandApplication.h"
#include "platform/Exceptions.h"
#include "shared/ContactDatabase.h"
#include "shared/Settings.h"
#include "viewer/ViewerMessages.h"

#include <QSaveFile>
#include <cstdio>

namespace viewer {

namespace {

const auto kImportOption = QLatin1String("--import-blocklist");
const auto kExportOption = QLatin1String("--export-blocklist");

void printErr(const QString &text)
{
    std::fprintf(stderr, "kalvio: %s\n", text.toLocal8Bit().constData());
}

QString countryCodeFromSettings()
{
    Settings settings(SettingsRole::Viewer);
    settings.setFiles(platform::DataPath(QStringLiteral("ISDNStore")), QString::fromLatin1(kSettingsSection),
                      QStringLiteral("kalvio"), QString());
    settings.readSettings();
    return settings.countryCode;
}

int importList(ContactDatabase &dm, const QString &file)
{
    const NumberNormaliser normaliser(countryCodeFromSettings());
    const ParsedBlockList list = readBlockListFile(file, normaliser);
    if (!list.ok) {
        printErr(list.error);
        printErr(QStringLiteral("Es wurde nichts importiert."));
        return 1;
    }
    BlockListImport done;
    try {
        done = BlockRuleStore(&dm.databaseConnection).importLines(list.lines, normaliser);
    } catch (const std::exception &e) {
        printErr(platform::describeException(e));
        printErr(QStringLiteral("Es wurde nichts importiert."));
        return 1;
    }
    for (const RefusedLine &line : list.refused)
        printErr(QStringLiteral("Zeile %1: %2").arg(line.lineNumber).arg(line.reason));
    std::printf("%s\n", QStringLiteral("%1 hinzugefügt, %2 aktualisiert, %3 abgelehnt")
                            .arg(done.added).arg(done.updated).arg(list.refused.size())
                            .toLocal8Bit().constData());
    // The running monitor and viewer read the rules again.
    platform::PostMessage(kMonitorTitle, kMsgSettingsSaved, 0, 0);
    platform::PostMessage(kViewerTitle, kMsgSettingsSaved, 0, 0);
    return 0;
}

int exportList(ContactDatabase &dm, const QString &file)
{
    std::vector<BlockRule> rules;
    try {
        rules = BlockRuleStore(&dm.databaseConnection).loadRules();
    } catch (const std::exception &e) {
        printErr(platform::describeException(e));
        return 1;
    }
    // Written beside and renamed: a failed export leaves no half list.
    QSaveFile out(file);
    const QByteArray text = blockListText(rules);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        printErr(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2").arg(file, out.errorString()));
        return 1;
    }
    std::printf("%d\n", int(rules.size()));
    return 0;
}

} // namespace

std::optional<int> runBlockListCommand(const QStringList &args)
{
    if (args.isEmpty() || (args.first() != kImportOption && args.first() != kExportOption))
        return std::nullopt;
    if (args.size() != 2 || args[1].isEmpty()) {
        printErr(QStringLiteral("%1 erwartet genau eine Datei.").arg(args.first()));
        return 2;
    }
    // Qt's SQL drivers want an application object; no display is needed.
    const auto app = platform::commandApplication("kalvio");
    ContactDatabase dm(ContactDatabaseRole::Viewer);
    try {
        dm.openDatabase();
    } catch (const std::exception &e) {
        printErr(QStringLiteral("Keine Verbindung zur Datenbank: ") + platform::describeException(e));
        return 1;
    }
    return args.first() == kImportOption ? importList(dm, args[1]) : exportList(dm, args[1]);
}

} // namespace viewer
