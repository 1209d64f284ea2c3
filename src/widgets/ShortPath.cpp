/*
 * Shortens a path by splitting off a drive and the name, then dropping leading folders one per
 * round until the text fits. A folder part "/a/b/" becomes "/.../b/", then "/.../", then ".../"
 * with the drive dropped, then nothing.
 */
#include "widgets/ShortPath.h"

namespace widgets {
namespace {

const QString kEllipsisFolder = QStringLiteral(".../");

// Replaces the first folder of a folder part by "...".
QString cutFirstFolder(QString dir)
{
    if (dir == QLatin1String("/"))
        return QString();
    const bool rooted = dir.startsWith(QLatin1Char('/'));
    if (rooted)
        dir.remove(0, 1);
    if (dir.startsWith(kEllipsisFolder))
        dir.remove(0, kEllipsisFolder.size());
    const qsizetype slash = dir.indexOf(QLatin1Char('/'));
    dir = slash < 0 ? QString() : kEllipsisFolder + dir.mid(slash + 1);
    return rooted ? QLatin1Char('/') + dir : dir;
}

} // namespace

QString ShortenPath(const QString &path, int width, const std::function<int(const QString &)> &textWidth)
{
    QString drive;
    QString rest = path;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) {
        drive = path.left(2);
        rest = path.mid(2);
    }
    // Without a slash lastSlash is -1, so the folder part is empty and the name is the whole rest.
    const qsizetype lastSlash = rest.lastIndexOf(QLatin1Char('/'));
    QString dir = rest.left(lastSlash + 1);
    const QString name = rest.mid(lastSlash + 1);

    auto joined = [&] { return drive + dir + name; };
    // Stops once only the name is left, even if that is still wider than width.
    while (textWidth(joined()) > width && (!drive.isEmpty() || !dir.isEmpty())) {
        if (dir == QLatin1String("/.../")) {
            drive.clear();
            dir = kEllipsisFolder;
        } else if (!dir.isEmpty()) {
            dir = cutFirstFolder(dir);
        } else {
            drive.clear();
        }
    }
    return joined();
}

} // namespace widgets
