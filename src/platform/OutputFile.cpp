/*
 * open() picks the way: a character device or FIFO gets a direct descriptor, anything else a fresh
 * temporary file beside the target. write() pushes every byte or records the failure, and after
 * one failure write() and commit() refuse. commit() then closes the direct descriptor, or syncs,
 * closes and renames the temporary file over the target; cancel(), also run by open() and the
 * destructor, closes and deletes whatever is left.
 */
#include "platform/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

} // namespace

OutputFile::OutputFile(QString path) : path_(std::move(path)) {}

OutputFile::~OutputFile() { cancel(); }

bool OutputFile::fail(const QString &cause)
{
    failed_ = true;
    error_ = QStringLiteral("%1: %2").arg(path_, cause);
    return false;
}

bool OutputFile::failErrno(int error) { return fail(QString::fromLocal8Bit(std::strerror(error))); }

bool OutputFile::open()
{
    cancel();
    failed_ = false;
    error_.clear();
    if (path_.isEmpty())
        return fail(QStringLiteral("kein Dateiname"));
    target_ = path_;
    struct stat st {};
    // A symlink is followed: its target is what gets written.
    if (::stat(encoded(path_).constData(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            // O_NONBLOCK: a FIFO that nobody reads is an error, not a hang.
            fd_ = ::open(encoded(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0)
                return failErrno(errno);
            // Non-blocking was needed only for the open: the flag is cleared so later writes wait
            // for the reader instead of failing when the pipe is full.
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags != -1)
                ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
            direct_ = true;
            return true;
        }
        if (!S_ISREG(st.st_mode))
            return fail(S_ISDIR(st.st_mode) ? QStringLiteral("ist ein Ordner") : QStringLiteral("ist keine gewöhnliche Datei"));
        // The canonical path resolves symlinks, so the temporary file sits beside the real file
        // and the rename replaces it rather than the link.
        target_ = QFileInfo(path_).canonicalFilePath();
    } else if (errno != ENOENT) {
        // Any stat failure other than a missing file stops here; a missing file is created under
        // path_ itself.
        return failErrno(errno);
    }
    // Created with 0666 so the umask decides, as for any new file; a file
    // it replaces passes on its own mode.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        // The name is the target plus a dot and 8 hex digits of a random number; O_EXCL makes a
        // name already taken fail with EEXIST, and a new one is drawn, up to about a hundred
        // times.
        temporary_ = target_ + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd_ = ::open(encoded(temporary_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const int e = errno;
            temporary_.clear();
            if (e != EEXIST || attempt > 100)
                return failErrno(e);
        }
    }
    if (::stat(encoded(target_).constData(), &st) == 0)
        ::fchmod(fd_, st.st_mode & 07777);
    direct_ = false;
    return true;
}

bool OutputFile::write(const char *data, qint64 size)
{
    if (fd_ < 0 || failed_)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes is counted as a full disk.
        if (n <= 0)
            return failErrno(n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool OutputFile::commit()
{
    if (fd_ < 0 || failed_) {
        cancel();
        return false;
    }
    // Direct output only needs a close; a temporary file goes through fsync (EINVAL, meaning the
    // descriptor cannot sync, is not a failure), close and rename, and any failing step cancels so
    // the target stays as it was.
    if (direct_) {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 || failErrno(errno);
    }
    // A full disk may show only when the data reaches it.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        const int e = errno;
        cancel();
        return failErrno(e);
    }
    if (::close(fd_) != 0) {
        const int e = errno;
        // fd_ is cleared before cancel() because the descriptor is already closed, even after a
        // failed close.
        fd_ = -1;
        cancel();
        return failErrno(e);
    }
    fd_ = -1;
    if (::rename(encoded(temporary_).constData(), encoded(target_).constData()) != 0) {
        const int e = errno;
        cancel();
        return failErrno(e);
    }
    // Cleared so a later cancel() does not try to unlink the name that was just renamed away.
    temporary_.clear();
    return true;
}

void OutputFile::cancel()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(encoded(temporary_).constData());
        temporary_.clear();
    }
}

bool writeOutputFile(const QString &path, const QByteArray &data, QString *error)
{
    OutputFile file(path);
    // Each step runs only after the one before it succeeds; on failure the destructor deletes the
    // temporary file.
    const bool ok = file.open() && file.write(data) && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

} // namespace platform
