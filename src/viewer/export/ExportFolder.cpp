#include "viewer/export/ExportFolder.h"

#include "platform/Exceptions.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace viewer {

QString exportStartFolder()
{
    platform::RegistryKey key;
    if (key.open(platform::RootKey::CurrentUser, QString::fromLatin1(kExportFolderKey), false)) {
        const QString last = key.readString(QString::fromLatin1(kExportFolderValue));
        if (!last.isEmpty() && QFileInfo(last).isDir())
            return QFileInfo(last).absoluteFilePath();
    }
    // The variable itself first (a session may set it), then Qt's reading of
    // user-dirs.dirs with its ~/Documents default.
    QString documents = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    if (documents.isEmpty() || QDir::isRelativePath(documents))
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    return QDir::homePath();
}

void rememberExportFolder(const QString &folder)
{
    try {
        platform::RegistryKey key;
        if (key.open(platform::RootKey::CurrentUser, QString::fromLatin1(kExportFolderKey), true))
            key.writeString(QString::fromLatin1(kExportFolderValue), QFileInfo(folder).absoluteFilePath());
    } catch (const std::exception &) {
        // The export itself is done; the next one starts elsewhere.
    }
}

} // namespace viewer
