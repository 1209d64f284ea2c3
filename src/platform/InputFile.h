#pragma once
// Reading a whole file the user points at (a day's call log, a vCard file)
// without hanging on a pipe nobody writes or reading a device without end.
#include <QByteArray>
#include <QString>

namespace platform {

struct BoundedRead {
    enum Status { Read, OpenFailed, NotRegular, TooLarge, ReadFailed };
    Status status = OpenFailed;
    QByteArray data;
    qint64 size = -1;  // a regular file's size, -1 for anything else
    QString cause;     // the system's words for OpenFailed and ReadFailed
    bool ok() const { return status == Read; }
};

enum class FileKinds { RegularOnly, AnyReadable };

// Reads at most maxBytes of path. RegularOnly refuses a FIFO, a device or a
// folder before reading a byte (NotRegular); AnyReadable also reads a pipe
// or a device, up to the limit (a pipe whose writer stays silent for 10 s is
// ReadFailed). More than maxBytes is TooLarge.
BoundedRead readBoundedFile(const QString &path, qint64 maxBytes, FileKinds kinds);

// Opens path for reading after the same checks; -1 with r's status and
// cause when refused. r.size is set for a regular file. The caller closes it.
int openBoundedFile(const QString &path, qint64 maxBytes, FileKinds kinds, BoundedRead &r);

// True for a regular file (also through a symlink) of at most maxBytes.
bool isRegularFileWithin(const QString &path, qint64 maxBytes);

} // namespace platform
