/*
 * Works out the suite's programs folder and data folder from environment variables, the running
 * executable and the installed marker, and builds paths inside them. DataFolder asks
 * SeparateDataFolder, which looks for the marker through ProgramsPath, so VELMORA_APPDIR moves
 * both folders. CommandPath maps a program under lib/velmora to its bin link.
 */
#include "AppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

QString ProgramsFolder()
{
    // The override is cleaned, so "/opt/velmora/" gives "/opt/velmora".
    const QByteArray env = qgetenv("VELMORA_APPDIR");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // No application object yet (libraries, early start): ask the kernel.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString ProgramsPath(const QString &name) { return ProgramsFolder() + QLatin1Char('/') + name; }

bool SeparateDataFolder()
{
    // VELMORA_DATADIR wins even when VELMORA_APPDIR is also set.
    if (!qEnvironmentVariableIsEmpty("VELMORA_DATADIR"))
        return true;
    if (!qEnvironmentVariableIsEmpty("VELMORA_APPDIR"))
        return false;
    return QFileInfo::exists(ProgramsPath(QLatin1String(kInstalledMarker)));
}

QString DataFolder()
{
    const QByteArray own = qgetenv("VELMORA_DATADIR");
    if (!own.isEmpty())
        return QDir::cleanPath(QFile::decodeName(own));
    if (!SeparateDataFolder())
        return ProgramsFolder();
    // Example: with XDG_DATA_HOME unset and HOME=/home/u, the result is
    // /home/u/.local/share/velmora.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(xdg))
        ? QFile::decodeName(xdg)
        : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/velmora"));
}

QString DataPath(const QString &name) { return DataFolder() + QLatin1Char('/') + name; }

QString CommandPath(const QString &program)
{
    const QFileInfo target(program);
    QDir prefix(target.absolutePath());
    // For /usr/lib/velmora/lurvik the walk goes velmora, then lib, and leaves prefix at /usr; any
    // other layout returns the program unchanged.
    if (prefix.dirName() != QLatin1String("velmora") || !prefix.cdUp() || prefix.dirName() != QLatin1String("lib")
        || !prefix.cdUp())
        return program;
    const QFileInfo link(prefix.filePath(QStringLiteral("bin/") + target.fileName()));
    // An empty canonical path means the target does not exist. A bin entry that leads to another
    // file is not used.
    if (link.isExecutable() && !target.canonicalFilePath().isEmpty()
        && link.canonicalFilePath() == target.canonicalFilePath())
        return link.absoluteFilePath();
    return program;
}

QString IncludeTrailingPathDelimiter(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace platform
