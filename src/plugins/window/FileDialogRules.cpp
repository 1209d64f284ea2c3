/*
 * Turns a file-type caption into a name mask for the file list, and shortens a slash-separated
 * path to fit a pixel width. The width measure is passed in, so neither rule needs a display.
 */
#include "FileDialogRules.h"

QString MaskFromFileType(const QString &fileType)
{
    if (fileType.contains(QStringLiteral("*.*")))
        return QStringLiteral("*.*");
    const qsizetype at = fileType.indexOf(QStringLiteral("*."));
    if (at < 0)
        return QStringLiteral("*.*");
    QString mask = fileType.mid(at, 5);
    // "(*.au)" must not give the mask "*.au)", which matches nothing.
    for (qsizetype i = 2; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char(')') || c == QLatin1Char(';') || c == QLatin1Char(',') || c.isSpace()) {
            mask.truncate(i);
            break;
        }
    }
    // A mask cut down to just "*." (as from "(*.)") falls back to "*.*".
    return mask.size() > 2 ? mask : QStringLiteral("*.*");
}

namespace {

const QChar kDelim = QLatin1Char('/');

void cutFirstDirectory(QString &dir)
{
    if (dir == kDelim) {
        dir.clear();
        return;
    }
    const bool root = dir.startsWith(kDelim);
    if (root)
        dir.remove(0, 1);
    // A leading dot is taken as the ".../" left by an earlier cut and its four characters are
    // dropped, so "/.../user/" becomes "/.../" on the next call.
    if (dir.startsWith(QLatin1Char('.')))
        dir.remove(0, 4);
    const qsizetype p = dir.indexOf(kDelim);
    if (p >= 0)
        dir = QStringLiteral(".../") + dir.mid(p + 1);
    else
        dir.clear();
    if (root)
        dir.prepend(kDelim);
}

} // namespace

QString ShortenPath(const QString &path, int maxWidth, const std::function<int(const QString &)> &textWidth)
{
    QString drive;
    QString rest = path;
    if (path.size() >= 2 && path[1] == QLatin1Char(':')) {
        drive = path.left(2);
        rest = path.mid(2);
    }
    const qsizetype slash = rest.lastIndexOf(kDelim);
    QString dir = rest.left(slash + 1);
    const QString name = rest.mid(slash + 1);
    QString result = drive + dir + name;
    // Example: "/home/user/a.wav" goes to "/.../user/a.wav", then "/.../a.wav", then ".../a.wav",
    // then "a.wav". Once the folders and the drive are gone the loop stops, even if the name alone
    // is still too wide.
    while ((!dir.isEmpty() || !drive.isEmpty()) && textWidth(result) > maxWidth) {
        if (dir == QStringLiteral("/.../")) {
            drive.clear();
            dir = QStringLiteral(".../");
        } else if (dir.isEmpty()) {
            drive.clear();
        } else {
            cutFirstDirectory(dir);
        }
        result = drive + dir + name;
    }
    return result;
}
