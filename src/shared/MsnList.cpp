#include "MsnList.h"

#include "platform/Cp1252.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>
#include <cstring>
#include <sys/file.h>

using platform::EFCreateError;
using platform::EFOpenError;
using platform::EReadError;
using platform::EWriteError;

void MsnEntry::encode(char *record) const
{
    std::memset(record, 0, kSize);
    platform::PutShortString(record, kMsnChars, MSN);
    platform::PutShortString(record + 1 + kMsnChars, kNameChars, Name);
}

MsnEntry MsnEntry::decode(const char *record)
{
    return {platform::GetShortString(record, kMsnChars), platform::GetShortString(record + 1 + kMsnChars, kNameChars)};
}

namespace {

// The file opened and locked without waiting (shared for reading, exclusive
// otherwise).
class LockedFile {
public:
    enum Mode { Read, Write, Create };

    LockedFile(const QString &path, Mode mode) : file_(path)
    {
        const QIODevice::OpenMode open = mode == Read ? QIODevice::ReadOnly : QIODevice::ReadWrite;
        if (!file_.open(open)) {
            if (mode == Create)
                throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden. %2").arg(path, file_.errorString()));
            throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(path, file_.errorString()));
        }
        if (::flock(file_.handle(), (mode == Read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
            throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden. "
                                             "Der Prozess kann nicht auf die Datei zugreifen, "
                                             "da sie von einem anderen Prozess verwendet wird.")
                                  .arg(path));
    }
    QFile &file() { return file_; }

private:
    QFile file_; // closing it drops the lock
};

} // namespace

MsnEntries ReadMsnList(const QString &path)
{
    LockedFile f(path, LockedFile::Read);
    const QByteArray data = f.file().readAll();
    if (f.file().error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Lesefehler in %1: %2").arg(path, f.file().errorString()));
    MsnEntries list;
    const qsizetype count = data.size() / MsnEntry::kSize;
    list.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        list.push_back(MsnEntry::decode(data.constData() + i * MsnEntry::kSize));
    return list;
}

void CreateMsnList(const QString &path)
{
    if (path.isEmpty())
        throw EFCreateError(QStringLiteral("Datei kann nicht erstellt werden: kein Dateiname."));
    // Truncate only once the lock is held, so a reader never sees it half done.
    LockedFile f(path, LockedFile::Create);
    if (!f.file().resize(0))
        throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden. %2").arg(path, f.file().errorString()));
}

void WriteMsnList(const QString &path, const MsnEntries &list)
{
    QByteArray data(qsizetype(list.size()) * MsnEntry::kSize, '\0');
    for (size_t i = 0; i < list.size(); ++i)
        list[i].encode(data.data() + qsizetype(i) * MsnEntry::kSize);
    // The new list is written beside the file and renamed over it while the
    // old one is locked: a reader sees the old list or the new one, never an
    // empty or partial one (an empty list would let every call through).
    std::optional<LockedFile> old;
    if (QFileInfo(path).isFile())
        old.emplace(path, LockedFile::Write);
    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden. %2").arg(path, out.errorString()));
    if (out.write(data) != data.size() || !out.commit())
        throw EWriteError(QStringLiteral("Fehler beim Schreiben in %1: %2").arg(path, out.errorString()));
}
