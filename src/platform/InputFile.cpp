/*
 * Reads a file into memory without ever holding more than a limit. openBoundedFile opens without
 * blocking and refuses directories, any other non-regular file under RegularOnly, and regular
 * files already over the limit; readBoundedFile then reads from that descriptor. A FIFO is waited
 * on for at most ten seconds, and reading stops at maxBytes + 1 bytes, which marks the result
 * TooLarge. Failures carry the errno text in cause.
 */
#include "platform/InputFile.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kPipeWaitMs = 10000;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

int openBoundedFile(const QString &path, qint64 maxBytes, FileKinds kinds, BoundedRead &r)
{
    // Resetting first means a reused BoundedRead keeps no earlier status, size or data.
    r = BoundedRead();
    // O_NONBLOCK: opening a FIFO that nobody writes returns at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.cause = errnoText(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.cause = errnoText(errno);
        ::close(fd);
        return -1;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (S_ISDIR(st.st_mode) || (!regular && kinds == FileKinds::RegularOnly)) {
        r.status = BoundedRead::NotRegular;
        ::close(fd);
        return -1;
    }
    if (regular) {
        r.size = st.st_size;
        if (r.size > maxBytes) {
            r.status = BoundedRead::TooLarge;
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

BoundedRead readBoundedFile(const QString &path, qint64 maxBytes, FileKinds kinds)
{
    BoundedRead r;
    const int fd = openBoundedFile(path, maxBytes, kinds, r);
    if (fd < 0)
        return r;
    // Stats the descriptor again, because openBoundedFile hands back only the size, and the mode
    // decides the pipe wait and the buffer size here.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.cause = errnoText(errno);
        ::close(fd);
        return r;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (S_ISFIFO(st.st_mode)) {
        // A pipe is read once its writer has sent something or gone; one
        // that stays silent is given up rather than waited on for ever.
        pollfd p{fd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&p, 1, kPipeWaitMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            r.status = BoundedRead::ReadFailed;
            r.cause = ready == 0 ? QStringLiteral("Niemand schreibt in die Pipe.") : errnoText(errno);
            ::close(fd);
            return r;
        }
    }
    // Clearing O_NONBLOCK after the wait lets read block until the writer sends more or closes,
    // instead of failing with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // One byte over the limit tells a file that grew (or a stream) too large.
    const qint64 want = regular ? std::min<qint64>(r.size, maxBytes) + 1 : std::min<qint64>(maxBytes + 1, 1 << 16);
    r.data.resize(want);
    qint64 done = 0;
    for (;;) {
        if (done == r.data.size()) {
            if (done > maxBytes)
                break;
            // Grows by doubling, to at least 65536 and never past maxBytes + 1; with a limit of
            // 200000 the buffer goes 65536, 131072, 200001.
            r.data.resize(std::min<qint64>(maxBytes + 1, std::max<qint64>(done * 2, 1 << 16)));
        }
        const ssize_t n = ::read(fd, r.data.data() + done, size_t(r.data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.status = BoundedRead::ReadFailed;
            r.cause = errnoText(errno);
            r.data.clear();
            ::close(fd);
            return r;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    // Reaching maxBytes + 1 means the limit was exceeded; the data is dropped rather than returned
    // cut short.
    if (done > maxBytes) {
        r.status = BoundedRead::TooLarge;
        r.data.clear();
        return r;
    }
    r.data.truncate(done);
    r.status = BoundedRead::Read;
    return r;
}

// Only stat, which follows symbolic links; the file is not opened, so a FIFO is never waited on
// here.
bool isRegularFileWithin(const QString &path, qint64 maxBytes)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes;
}

} // namespace platform
