#include "DataFolder.h"

#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/RuntimeDir.h"
#include "shared/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString kDefaults = QStringLiteral("defaults");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Creates the missing folders of `path` with mode 0700, as the
// XDG rules ask for $XDG_DATA_HOME.
bool makeParents(const QString &path, QString *error)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString up = QFileInfo(path).absolutePath();
    if (up != path && !makeParents(up, error))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("Der Ordner %1 kann nicht angelegt werden: %2").arg(path, systemText(errno)));
        return false;
    }
    return true;
}

bool copyTree(const QString &from, const QString &to, QString *error)
{
    const QDir source(from);
    for (const QFileInfo &fi : source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        if (fi.isDir()) {
            if (!QDir().mkdir(target) || !copyTree(fi.filePath(), target, error))
                return false;
        } else if (!QFile::copy(fi.filePath(), target)) {
            setError(error, QStringLiteral("Die Datei %1 kann nicht nach %2 kopiert werden.").arg(fi.filePath(), to));
            return false;
        } else {
            // The defaults are read-only in the package; the user's copy is not.
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    return true;
}

// Fills a new folder: the defaults, logs/, and the settings file pointed at
// this user's log folder and the ring beside the programs.
bool assemble(const QString &temp, const QString &data, QString *error)
{
    if (!copyTree(platform::ProgramsPath(kDefaults), temp, error))
        return false;
    if (!QDir(temp).mkdir(QStringLiteral("logs"))) {
        setError(error, QStringLiteral("Der Ordner %1/logs kann nicht angelegt werden.").arg(temp));
        return false;
    }
    try {
        platform::IniFile ini(temp + QStringLiteral("/ISDNStore"));
        const QString section = QString::fromLatin1(kSettingsSection);
        ini.writeString(section, QString::fromLatin1(kKeyLogFolder), data + QStringLiteral("/logs"));
        const QString ring = platform::ProgramsPath(QStringLiteral("sounds/ring.wav"));
        if (ini.readString(section, QString::fromLatin1(kKeySoundFile), QString()).isEmpty() && QFileInfo::exists(ring))
            ini.writeString(section, QString::fromLatin1(kKeySoundFile), ring);
    } catch (const std::exception &e) {
        setError(error, QStringLiteral("Die Einstellungen in %1 können nicht geschrieben werden: %2")
                            .arg(temp, platform::describeException(e)));
        return false;
    }
    return true;
}

// The files the programs' folder must hold before a data folder is made from it.
QStringList defaultFiles()
{
    return {kDefaults + QStringLiteral("/ISDNStore"), kDefaults + QStringLiteral("/msns"),
            kDefaults + QStringLiteral("/ads/contact.add")};
}

} // namespace

bool PrepareDataFolder(QString *error)
{
    if (!platform::SeparateDataFolder())
        return true;
    const QString data = platform::DataFolder();
    struct stat st{};
    if (::lstat(QFile::encodeName(data).constData(), &st) == 0 || errno != ENOENT)
        return platform::CheckPrivateFolder(data, error);

    // The programs' folder must be whole: without the module catalogue or a
    // default the suite cannot run, and a data folder made now would stay
    // incomplete after the programs are repaired.
    QStringList needed{platform::HivePath(platform::RootKey::LocalMachine)};
    for (const QString &file : defaultFiles())
        needed << platform::ProgramsPath(file);
    for (const QString &file : std::as_const(needed)) {
        if (!QFileInfo(file).isFile()) {
            setError(error, QStringLiteral("Der Programmordner %1 ist unvollständig: %2 fehlt.\r\n"
                                           "Bitte installieren Sie Velmora erneut.")
                                .arg(platform::ProgramsFolder(), file));
            return false;
        }
    }

    const QString parent = QFileInfo(data).absolutePath();
    if (!makeParents(parent, error))
        return false;
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.velmora-new-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        setError(error, QStringLiteral("Der Datenordner %1 kann nicht angelegt werden: %2").arg(data, systemText(errno)));
        return false;
    }
    const QString temp = QFile::decodeName(pattern);
    auto removeTemp = qScopeGuard([&] { QDir(temp).removeRecursively(); });
    QString reason;
    if (!assemble(temp, data, &reason)) {
        setError(error, QStringLiteral("Der Datenordner %1 kann nicht angelegt werden.\r\n%2").arg(data, reason));
        return false;
    }
    if (::rename(pattern.constData(), QFile::encodeName(data).constData()) != 0) {
        const int err = errno;
        // Another program of the suite made it at the same moment: use theirs.
        if (err == EEXIST || err == ENOTEMPTY)
            return platform::CheckPrivateFolder(data, error);
        setError(error, QStringLiteral("Der Datenordner %1 kann nicht angelegt werden: %2").arg(data, systemText(err)));
        return false;
    }
    removeTemp.dismiss();
    return true;
}
