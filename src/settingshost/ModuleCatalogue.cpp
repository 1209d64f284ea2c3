/*
 * Turns the registry list of installed modules into groups and page entries for the sink. build()
 * first reads the module subkeys and their description-file paths into two parallel lists. It then
 * opens each description file, reads its current section, and hands the sink one group plus one
 * vmAppData per existing subsection. SplitSubsections parses the subsections value.
 */
#include "ModuleCatalogue.h"

#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

QStringList SplitSubsections(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Any code unit up to the space character counts as a blank, control characters included.
    auto isBlank = [](QChar c) { return c.unicode() <= ' '; };
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote inside quotes is one literal quote: "say ""hi""" yields say
                    // "hi".
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Anything glued to the closing quote belongs to the item.
            while (i < n && text[i] != QLatin1Char(',') && !isBlank(text[i]))
                item += text[i++];
        } else {
            while (i < n && text[i] != QLatin1Char(',') && !isBlank(text[i]))
                item += text[i++];
        }
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == QLatin1Char(','))
            ++i;
        // Empty items are dropped, so a,,b gives a and b, and "" alone gives nothing.
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

namespace {

// A description file is text; one with NUL bytes in it is something else
// (a library named by mistake, a damaged file) and is reported, not guessed at.
void checkText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw platform::EFOpenError(QStringLiteral("Datei \"%1\" kann nicht geöffnet werden.").arg(path));
    // Only the first 64 KiB are checked for a NUL byte.
    if (f.read(64 * 1024).contains('\0'))
        throw platform::EIniFileException(QStringLiteral("Datei \"%1\" ist keine Beschreibungsdatei.").arg(path));
}

} // namespace

bool ModuleCatalogue::build()
{
    moduleNames_.clear();
    iniPaths_.clear();
    if (!readModules())
        return false;
    return readDescriptionFiles();
}

bool ModuleCatalogue::readModules()
{
    try {
        platform::RegistryKey key;
        // If the modules key cannot be opened, the list stays empty and build() succeeds with no
        // modules.
        if (key.open(platform::RootKey::LocalMachine, kModulesKey, false))
            moduleNames_ = key.subKeyNames();
        for (const QString &name : std::as_const(moduleNames_)) {
            platform::RegistryKey sub;
            QString path;
            if (sub.open(platform::RootKey::LocalMachine, kModulesKey + QLatin1Char('\\') + name, false))
                path = sub.readString(QStringLiteral("inipath"));
            // A relative path is beside the programs, so a copied folder keeps its catalogue.
            if (!path.isEmpty() && QFileInfo(path).isRelative())
                path = platform::ProgramsPath(path);
            // Appended even when empty, so that iniPaths_[i] belongs to moduleNames_[i]; the index
            // is the module number.
            iniPaths_ << path;
        }
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# vmRegistry - Getmodules\r\n") + platform::describeException(e));
        return false;
    }
    return true;
}

bool ModuleCatalogue::readDescriptionFiles()
{
    bool ok = true;
    for (int module = 0; module < iniPaths_.size(); ++module) {
        const QString &path = iniPaths_[module];
        const QFileInfo info(path);
        // Skipped modules keep their number, so the numbers handed to the sink can have gaps.
        if (path.isEmpty() || !info.isFile())
            continue;
        try {
            checkText(path);
            const platform::IniFile ini(path);
            const QString current = QStringLiteral("currentsection");
            const QString group = ini.readString(current, QStringLiteral("group"), QString());
            const QString appTitle = ini.readString(current, QStringLiteral("apptitle"), QString());
            const QStringList sections = SplitSubsections(ini.readString(current, QStringLiteral("subsections"), QString()));
            // When the sink refuses the group, none of that module's entries are offered.
            if (!sink_.addModuleGroup(module, group))
                continue;
            const QString dir = info.absolutePath();
            for (const QString &section : sections) {
                if (!ini.sectionExists(section))
                    continue;
                auto entry = std::make_unique<vmAppData>();
                entry->AppTitle = appTitle;
                entry->SubTitle = ini.readString(section, QStringLiteral("subtitle"), QStringLiteral("Einstellungen"));
                // A missing fname leaves only the folder with a trailing slash, which is not a
                // file, so choosing the entry later reports the library as not found.
                entry->DllPath = dir + QLatin1Char('/') + ini.readString(section, QStringLiteral("fname"), QString());
                entry->Group = group;
                // Ownership passes to the sink through release().
                sink_.addPageEntry(module, entry.release());
            }
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# vmini - inifiledata\r\n") + platform::describeException(e, QStringLiteral(" \\ ")));
            // An error in one file is shown and the loop goes on with the next module; build()
            // then returns false.
            ok = false;
        }
    }
    return ok;
}
