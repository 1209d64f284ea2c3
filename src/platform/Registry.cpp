/*
 * Stands in for the Windows registry with one INI file, a hive, per root key; a key is a section
 * named by its backslash path, compared without regard to case. Each RegistryKey call loads the
 * hive anew and saves it after a change, so the object holds only root, path and whether open()
 * succeeded, and the other calls give nothing until it has. The Run key under LocalMachine maps
 * instead to .desktop files in the autostart folder: a value name is a file name and the value is
 * the program that file starts.
 */
#include "Registry.h"

#include "AppDir.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "IniStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <list>

namespace platform {

const QString kRunKeyPath = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

namespace {

using detail::IniDocument;

QString configHome()
{
    // An empty or unset XDG_CONFIG_HOME falls back to ~/.config.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QString::fromLocal8Bit(xdg);
}

QString normalizeKey(QString path)
{
    // Slashes become backslashes and separators at both ends go, so /Software/Foo/ becomes
    // Software\Foo.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

bool isSameOrBelow(const QString &section, const QString &key)
{
    // The separator is required for a match below: Software\Foo matches software\foo and
    // Software\Foo\Bar, but not Software\FooBar.
    return section.compare(key, Qt::CaseInsensitive) == 0
        || section.startsWith(key + QLatin1Char('\\'), Qt::CaseInsensitive);
}

QStringList sectionsInFileOrder(const IniDocument &doc)
{
    CSimpleIniA::TNamesDepend names;
    doc.ini.GetAllSections(names);
    // Sorted by load order so callers walk the sections in the order they appear in the file.
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto &n : names)
        out << QString::fromUtf8(n.pItem);
    return out;
}

QByteArray u8(const QString &s) { return s.toUtf8(); }

void saveHive(const QString &hive, IniDocument &doc, bool ownerOnly = false)
{
    // The hive's folder is created first, since a new hive may have none yet.
    QDir().mkpath(QFileInfo(hive).absolutePath());
    detail::SaveIni(hive, doc, ownerOnly);
}

QString unreadableHive(const QString &hive) { return QStringLiteral("Registrierung kann nicht gelesen werden: %1").arg(hive); }


QString desktopFile(const QString &name) { return AutostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop"); }

// Exec= of a Desktop Entry: the program as one quoted argument. Inside the
// quotes " ` $ and \ take a backslash; then the value's own escaping doubles
// every backslash, and % is written %%.
QString quotedExec(const QString &program)
{
    // Example: /opt/a$b first becomes /opt/a\$b, is quoted as "/opt/a\$b", and doubling the
    // backslashes gives "/opt/a\\$b"; a % in the name is written %%.
    QString quoted;
    for (QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// The program an Exec= value starts (its first argument, unquoted).
QString execProgram(const QString &exec)
{
    // The value's own escapes first.
    QString value;
    // The inverse of quotedExec: the escapes \s, \n, \t and \r are decoded and any other escaped
    // character is kept, then %% becomes %, so "/opt/a\\$b" turns back into "/opt/a\$b".
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar n = exec[++i];
            value += n == QLatin1Char('s') ? QChar(' ') : n == QLatin1Char('n') ? QChar('\n')
                   : n == QLatin1Char('t') ? QChar('\t') : n == QLatin1Char('r') ? QChar('\r') : n;
        } else {
            value += exec[i];
        }
    }
    value.replace(QStringLiteral("%%"), QStringLiteral("%"));
    value = value.trimmed();
    // Unquoted, the program is the first word up to a blank.
    if (!value.startsWith(QLatin1Char('"')))
        return value.section(QLatin1Char(' '), 0, 0);
    QString program;
    // Quoted, it runs to the next unescaped quote, and a backslash keeps the character after it,
    // which gives /opt/a$b.
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('"'))
            break;
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
            ++i;
        program += value[i];
    }
    return program;
}

QString desktopExec(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The first line starting with Exec= is taken wherever it stands; a missing file or no such
    // line gives an empty string.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            return execProgram(QString::fromUtf8(line.mid(5)));
    }
    return {};
}

bool isProgram(const QString &path)
{
    const QFileInfo fi(path);
    return !path.isEmpty() && fi.isFile() && fi.isExecutable();
}

// A Run-key value names a Windows program file ("lurvik.exe", maybe without
// a folder); here the program is the file without the extension. An
// installed program is started through its command link (/usr/bin/lurvik),
// which stays valid when a new version moves the programs.
QString programOf(const QString &value)
{
    // A relative value is looked up in the programs folder; when a name ending in .exe is no
    // program but the name without it is, the extension is dropped, so lurvik.exe is looked for as
    // lurvik.
    const QString path = QFileInfo(value).isAbsolute() ? value : ProgramsPath(value);
    if (!isProgram(path) && path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
        && isProgram(path.chopped(4)))
        return CommandPath(path.chopped(4));
    return CommandPath(path);
}

} // namespace

QString HivePath(RootKey root)
{
    // VELMORA_REGISTRY_DIR puts both hives in one folder; otherwise the CurrentUser hive sits
    // under the config folder and the LocalMachine one with the programs.
    const QByteArray dir = qgetenv("VELMORA_REGISTRY_DIR");
    const QString file = root == RootKey::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER.ini")
                                                      : QStringLiteral("HKEY_LOCAL_MACHINE.ini");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir) + QLatin1Char('/') + file;
    if (root == RootKey::CurrentUser)
        return configHome() + QStringLiteral("/velmora/") + file;
    return ProgramsPath(QStringLiteral("registry/") + file);
}

QString AutostartFolder() { return configHome() + QStringLiteral("/autostart"); }

void WriteRegistryValues(RootKey root, const QList<RegistryValue> &values, HiveAccess access,
                         const QStringList &removedKeys)
{
    // Every value is checked before the hive is touched, so an unstorable one throws with nothing
    // written.
    for (const RegistryValue &v : values)
        if (!IsStorableIniValue(v.value))
            throw ERegistryException(UnstorableValueText(v.name));
    IniDocument doc;
    const QString hive = HivePath(root);
    // A missing hive starts empty; an existing one that cannot be read throws rather than being
    // overwritten.
    if (QFileInfo::exists(hive) && !detail::LoadIni(hive, doc))
        throw ERegistryException(unreadableHive(hive));
    // Removals come before the values, so a key that is both removed and given values ends up
    // holding only the new values.
    for (const QString &removed : removedKeys) {
        const QString full = normalizeKey(removed);
        for (const QString &s : sectionsInFileOrder(doc))
            if (!full.isEmpty() && isSameOrBelow(s, full))
                doc.ini.Delete(u8(s).constData(), nullptr, true);
    }
    for (const RegistryValue &v : values)
        doc.ini.SetValue(u8(normalizeKey(v.key)).constData(), u8(v.name).constData(), u8(v.value).constData());
    try {
        saveHive(hive, doc, access == HiveAccess::OwnerOnly);
    } catch (const Exception &e) {
        // The save's own exception is turned into an ERegistryException that keeps its message.
        throw ERegistryException(QStringLiteral("Registrierung kann nicht geschrieben werden: %1").arg(e.message()));
    }
}

bool RegistryKey::isRunKey() const
{
    return root_ == RootKey::LocalMachine && path_.compare(kRunKeyPath, Qt::CaseInsensitive) == 0;
}

QString RegistryKey::fullPath(const QString &subKey) const
{
    const QString sub = normalizeKey(subKey);
    // Example: path_ Software\A with subKey /B/ gives Software\A\B; at the root it is the
    // normalized subKey alone.
    return path_.isEmpty() ? sub : path_ + QLatin1Char('\\') + sub;
}

bool RegistryKey::open(RootKey root, const QString &path, bool create)
{
    root_ = root;
    path_ = normalizeKey(path);
    open_ = false;
    if (isRunKey()) {
        // The autostart folder is never created: missing means no access.
        open_ = QFileInfo(AutostartFolder()).isDir();
        return open_;
    }
    IniDocument doc;
    const QString hive = HivePath(root);
    const bool loaded = detail::LoadIni(hive, doc);
    if (loaded) {
        for (const QString &s : sectionsInFileOrder(doc)) {
            // A key counts as present when it or any key below it has a section, so Software opens
            // when only Software\A is stored.
            if (isSameOrBelow(s, path_)) {
                open_ = true;
                return true;
            }
        }
    }
    if (!create)
        return false;
    if (!loaded && QFileInfo::exists(hive))
        return false; // unreadable hive: never overwrite it
    // A null key and value make an empty section, which is enough for the key to exist after
    // saving.
    doc.ini.SetValue(u8(path_).constData(), nullptr, nullptr);
    try {
        saveHive(hive, doc);
    } catch (const Exception &) {
        return false;
    }
    open_ = true;
    return true;
}

bool RegistryKey::valueExists(const QString &name) const
{
    if (!open_)
        return false;
    // In the Run key, a value exists exactly when its .desktop file does.
    if (isRunKey())
        return QFileInfo::exists(desktopFile(name));
    IniDocument doc;
    return detail::LoadIni(HivePath(root_), doc)
        && doc.ini.GetValue(u8(path_).constData(), u8(name).constData(), nullptr) != nullptr;
}

QString RegistryKey::readString(const QString &name) const
{
    if (!open_)
        return {};
    if (isRunKey())
        return desktopExec(desktopFile(name));
    IniDocument doc;
    if (!detail::LoadIni(HivePath(root_), doc))
        return {};
    // A missing value reads as an empty string, as do an unloadable hive and a closed key.
    return QString::fromUtf8(doc.ini.GetValue(u8(path_).constData(), u8(name).constData(), ""));
}

void RegistryKey::writeString(const QString &name, const QString &value)
{
    if (!open_)
        throw ERegistryException(QStringLiteral("Schlüssel ist nicht geöffnet: %1").arg(path_));
    if (isRunKey()) {
        // A bare program name is started from the programs' folder.
        const QString program = programOf(value);
        // An entry that already starts a program of this name is the user's: kept.
        const QString existing = desktopExec(desktopFile(name));
        // Example: an entry starting /home/u/bin/lurvik and a new value resolving to
        // /usr/bin/lurvik share the file name lurvik, so the file is left as it is; the existing
        // program must still be an executable file.
        if (isProgram(existing) && QFileInfo(existing).fileName() == QFileInfo(program).fileName())
            return;
        // QSaveFile writes beside the file and replaces it only on commit(), so a failed write
        // leaves the old entry.
        QSaveFile f(desktopFile(name));
        const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + u8(name) + "\nExec="
            + u8(quotedExec(program)) + "\nX-GNOME-Autostart-enabled=true\n";
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
            throw ERegistryException(
                QStringLiteral("Fehler beim Setzen der Daten für '%1': %2").arg(name, f.errorString()));
        return;
    }
    if (!IsStorableIniValue(value))
        throw ERegistryException(QStringLiteral("Fehler beim Setzen der Daten für '%1': %2").arg(name, UnstorableValueText(name)));
    IniDocument doc;
    const QString hive = HivePath(root_);
    if (QFileInfo::exists(hive) && !detail::LoadIni(hive, doc))
        throw ERegistryException(QStringLiteral("Fehler beim Setzen der Daten für '%1': %2").arg(name, unreadableHive(hive)));
    // SetValue adds the section when it is missing, as for a key that opened only because a key
    // below it exists.
    doc.ini.SetValue(u8(path_).constData(), u8(name).constData(), u8(value).constData());
    try {
        saveHive(hive, doc);
    } catch (const Exception &e) {
        throw ERegistryException(QStringLiteral("Fehler beim Setzen der Daten für '%1': %2").arg(name, e.message()));
    }
}

bool RegistryKey::deleteValue(const QString &name)
{
    if (!open_)
        return false;
    if (isRunKey())
        return QFile::remove(desktopFile(name));
    IniDocument doc;
    const QString hive = HivePath(root_);
    // A value that is not present gives false and the hive is not saved.
    if (!detail::LoadIni(hive, doc) || !doc.ini.Delete(u8(path_).constData(), u8(name).constData(), false))
        return false;
    try {
        saveHive(hive, doc);
    } catch (const Exception &) {
        return false;
    }
    return true;
}

QStringList RegistryKey::valueNames() const
{
    QStringList out;
    if (!open_)
        return out;
    if (isRunKey()) {
        // completeBaseName keeps inner dots: a.b.desktop is listed as a.b.
        for (const QFileInfo &fi : QDir(AutostartFolder()).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files))
            out << fi.completeBaseName();
        return out;
    }
    IniDocument doc;
    if (!detail::LoadIni(HivePath(root_), doc))
        return out;
    CSimpleIniA::TNamesDepend keys;
    doc.ini.GetAllKeys(u8(path_).constData(), keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto &k : keys)
        out << QString::fromUtf8(k.pItem);
    return out;
}

QStringList RegistryKey::subKeyNames() const
{
    QStringList out;
    if (!open_ || isRunKey())
        return out;
    IniDocument doc;
    if (!detail::LoadIni(HivePath(root_), doc))
        return out;
    // At the root the prefix is empty, so the first part of every section name is a child.
    const QString prefix = path_.isEmpty() ? QString() : path_ + QLatin1Char('\\');
    for (const QString &s : sectionsInFileOrder(doc)) {
        if (!s.startsWith(prefix, Qt::CaseInsensitive) || s.size() == prefix.size())
            continue;
        // Example: under Software, sections Software\A\X and software\a give the single child A,
        // spelled as first met in the file.
        const QString child = s.mid(prefix.size()).section(QLatin1Char('\\'), 0, 0);
        bool seen = false;
        for (const QString &o : out)
            seen = seen || o.compare(child, Qt::CaseInsensitive) == 0;
        if (!seen)
            out << child;
    }
    return out;
}

bool RegistryKey::keyExists(const QString &subKey) const
{
    if (!open_ || isRunKey())
        return false;
    IniDocument doc;
    if (!detail::LoadIni(HivePath(root_), doc))
        return false;
    const QString full = fullPath(subKey);
    for (const QString &s : sectionsInFileOrder(doc))
        if (isSameOrBelow(s, full))
            return true;
    return false;
}

bool RegistryKey::deleteKey(const QString &subKey)
{
    // An empty subKey is refused, so the opened key itself is never deleted this way.
    if (!open_ || isRunKey() || normalizeKey(subKey).isEmpty())
        return false;
    IniDocument doc;
    const QString hive = HivePath(root_);
    if (!detail::LoadIni(hive, doc))
        return false;
    const QString full = fullPath(subKey);
    bool any = false;
    // The key and every key below it go; when none matched, false is returned without saving.
    for (const QString &s : sectionsInFileOrder(doc)) {
        if (isSameOrBelow(s, full)) {
            doc.ini.Delete(u8(s).constData(), nullptr, true);
            any = true;
        }
    }
    if (!any)
        return false;
    try {
        saveHive(hive, doc);
    } catch (const Exception &) {
        return false;
    }
    return true;
}

} // namespace platform
