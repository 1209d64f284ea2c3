#include "InstanceLock.h"

#include "RuntimeDir.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool InstanceLock::acquire(QString *error)
{
    alreadyRunning_ = false;
    if (isHeld())
        return true;
    if (name_.isEmpty() || name_.contains(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("Ungültiger Name \"%1\".").arg(name_);
        return false;
    }
    const QString folder = RuntimeFolder(error);
    if (folder.isEmpty())
        return false;
    const QString path = folder + QLatin1Char('/') + name_ + QStringLiteral(".lock");
    // CLOEXEC: programs we launch must not inherit the lock and keep it after we end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1 kann nicht geöffnet werden: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        alreadyRunning_ = err == EWOULDBLOCK;
        if (error)
            *error = alreadyRunning_ ? QStringLiteral("\"%1\" läuft bereits.").arg(name_)
                                     : QStringLiteral("%1 kann nicht gesperrt werden: %2")
                                           .arg(path, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release()
{
    if (fd_ < 0)
        return;
    // The file stays: removing it would let a second program lock a fresh
    // file while a third still waits on the old one.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform
