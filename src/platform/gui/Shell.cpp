/*
 * Maps opening a document to shell codes: an empty path or missing file gives file-not-found, a
 * missing folder path-not-found, and a failed open no-association.
 */
#include "Shell.h"

#include "platform/Launcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace platform {

int OpenDocument(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.dir().exists())
        return path.isEmpty() ? kShellFileNotFound : kShellPathNotFound;
    if (!info.exists())
        return kShellFileNotFound;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? kShellOk : kShellNoAssociation;
}

} // namespace platform
