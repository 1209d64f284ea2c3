#pragma once
// Writing a file the user named (an export). A regular file, or a new one, is
// written to a temporary file beside it and renamed into place at the end, so
// a failed write never leaves half a file and an existing one stays as it
// was. A character device or a FIFO (/dev/null, a pipe) is written directly:
// renaming over it would replace it by a regular file. Anything else (a
// folder, a socket, a block device) is refused. Every failure keeps the cause
// the system gives.
#include <QByteArray>
#include <QString>

namespace platform {

class OutputFile {
public:
    explicit OutputFile(QString path);
    ~OutputFile(); // cancels an uncommitted write
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    // Puts the file in place; false (and nothing changed) after any failure.
    bool commit();
    // Drops what was written to the temporary file.
    void cancel();

    // Why the last step failed: the path and the system's own words.
    QString errorString() const { return error_; }

private:
    bool fail(const QString &cause);
    bool failErrno(int error);

    QString path_;
    QString target_; // where the data goes in the end (a symlink's target)
    QString temporary_;
    int fd_ = -1;
    bool direct_ = false;
    bool failed_ = false;
    QString error_;
};

// The whole of data into path, as above; *error gets the cause on failure.
bool writeOutputFile(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace platform
