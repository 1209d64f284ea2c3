/*
 * Finds and vets the per-user runtime folder. RuntimeFolder picks the path, EnsurePrivateFolder
 * creates it with mode 0700 or accepts an existing entry, and CheckPrivateFolder then applies
 * every check whether or not the folder was just made, so an existing folder passes only on the
 * same terms as a new one. Each failure puts a German reason in the optional error string and
 * returns false or an empty path.
 */
#include "RuntimeDir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

bool CheckPrivateFolder(const QString &path, QString *error)
{
    struct stat st{};
    // lstat: a symlink planted in /tmp must not redirect us into someone else's folder.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        setError(error, QStringLiteral("Der Ordner %1 ist nicht zugänglich: %2").arg(path, systemText(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("%1 ist kein Ordner und wird nicht verwendet.").arg(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("Der Ordner %1 gehört einem anderen Benutzer (uid %2) und wird nicht verwendet.")
                            .arg(path)
                            .arg(st.st_uid));
        return false;
    }
    // Any group or other bit fails, even a lone execute bit: mode 0701 is refused and reported as
    // "701".
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        setError(error, QStringLiteral("Der Ordner %1 ist für andere Benutzer zugänglich (Modus %2) und wird nicht verwendet.")
                            .arg(path)
                            .arg(QString::number(st.st_mode & 07777, 8)));
        return false;
    }
    return true;
}

bool EnsurePrivateFolder(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is not an error here; the following check decides whether the existing entry, which
    // may be a file or a symlink, is acceptable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("Der Ordner %1 kann nicht angelegt werden: %2").arg(path, systemText(errno)));
        return false;
    }
    return CheckPrivateFolder(path, error);
}

QString RuntimeFolder(QString *error)
{
    const QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR the uid in the name keeps users apart in the shared /tmp, e.g.
    // /tmp/velmora-1000 for uid 1000.
    const QString path = base.isEmpty()
        ? QStringLiteral("/tmp/velmora-%1").arg(::geteuid())
        : QDir::cleanPath(QFile::decodeName(base)) + QStringLiteral("/velmora");
    if (!EnsurePrivateFolder(path, error))
        return QString();
    return path;
}

} // namespace platform
