/*
 * Keeps the unsent records in an append-only file plus a note file, and mirrors them in memory as
 * pending_, with ends_ holding each record's end offset in the file. open() must come first: it
 * loads every line after the saved offset and cuts off a partial tail. append() writes and syncs a
 * batch before adding it to pending_. markSent() drops records from the front and saves the offset
 * after the last sent one, or truncates the file once nothing is left.
 */
#include "journal/JournalQueue.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const QString &path, int error)
{
    return QStringLiteral("\"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The loop is needed because write may write fewer bytes than asked or be interrupted. A zero
// return counts as failure, so the loop cannot spin forever.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

JournalQueue::JournalQueue(QString path) : path_(std::move(path)) {}

JournalQueue::~JournalQueue()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool JournalQueue::open(QString *error)
{
    const QByteArray native = QFile::encodeName(path_);
    // O_APPEND makes every write land at the end of the file; O_NOFOLLOW refuses a symbolic link
    // at the path.
    fd_ = ::open(native.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        *error = systemError(path_, errno);
        return false;
    }
    struct stat st {};
    // fstat on the descriptor checks the file that was actually opened, not whatever the path
    // names now.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("\"%1\" ist keine Datei").arg(path_);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    QFile sent(path_ + QStringLiteral(".sent"));
    sentOffset_ = 0;
    if (sent.open(QIODevice::ReadOnly))
        sentOffset_ = sent.read(32).trimmed().toLongLong();
    // A queue emptied just before a crash may have kept its old note.
    if (sentOffset_ < 0 || sentOffset_ > st.st_size)
        sentOffset_ = 0;

    QByteArray rest;
    rest.resize(qsizetype(st.st_size - sentOffset_));
    qint64 done = 0;
    while (done < rest.size()) {
        // pread reads at an offset without moving the descriptor's position.
        const ssize_t n = ::pread(fd_, rest.data() + done, size_t(rest.size() - done), sentOffset_ + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = systemError(path_, n < 0 ? errno : EIO);
            return false;
        }
        done += n;
    }
    qint64 at = 0;
    while (at < rest.size()) {
        const qsizetype newline = rest.indexOf('\n', at);
        if (newline < 0) {
            // A record cut off by a crash: later records must not join it.
            if (::ftruncate(fd_, sentOffset_ + at) != 0) {
                *error = systemError(path_, errno);
                return false;
            }
            break;
        }
        if (auto record = JournalRecord::fromLine(QByteArrayView(rest).sliced(at, newline + 1 - at))) {
            pending_.push_back(std::move(*record));
            // ends_ holds absolute file offsets. With sentOffset_ 100 and a first line of 40 bytes
            // ending at index 39, the entry is 140.
            ends_.push_back(sentOffset_ + newline + 1);
        } else {
            // A skipped line is never queued; the offset saved after any later record moves past
            // it.
            ++skipped_;
        }
        at = newline + 1;
    }
    return true;
}

bool JournalQueue::append(const std::vector<JournalRecord> &records, QString *error)
{
    if (fd_ < 0) {
        *error = QStringLiteral("\"%1\" ist nicht geöffnet").arg(path_);
        return false;
    }
    QByteArray text;
    for (const JournalRecord &r : records)
        text += r.toLine();
    // lseek gives the end of the file before the batch, which is where the O_APPEND writes land.
    const off_t start = ::lseek(fd_, 0, SEEK_END);
    // fdatasync puts the batch on the disk before the caller treats it as queued.
    if (start < 0 || !writeAll(fd_, text.constData(), size_t(text.size())) || ::fdatasync(fd_) != 0) {
        const int e = errno;
        // Half a batch on the disk would be read as damage; take it back.
        if (start >= 0 && ::ftruncate(fd_, start) != 0) {
            // Then open() skips the damaged line.
        }
        *error = systemError(path_, e);
        return false;
    }
    // Each end offset is start plus the lengths of the lines so far; toLine is called again to get
    // each line's length.
    qint64 end = start;
    for (const JournalRecord &r : records) {
        end += r.toLine().size();
        pending_.push_back(r);
        ends_.push_back(end);
    }
    return true;
}

bool JournalQueue::markSent(size_t count, QString *error)
{
    // count is clamped, so asking for more than is pending marks all of them sent.
    count = std::min(count, pending_.size());
    if (count == 0)
        return true;
    // The offset is taken before the erase: it is the end of the last record that was sent.
    const qint64 offset = ends_[count - 1];
    pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
    ends_.erase(ends_.begin(), ends_.begin() + qsizetype(count));
    if (pending_.empty()) {
        // All sent: the file starts again (an old note above its size reads as 0).
        if (::ftruncate(fd_, 0) != 0) {
            const QString why = systemError(path_, errno);
            // When truncation fails, the full file stays, so the offset is still saved and a
            // restart does not resend. The error reported is the truncation's.
            writeSentOffset(offset, error);
            *error = why;
            return false;
        }
        // 0 matches the emptied file.
        return writeSentOffset(0, error);
    }
    return writeSentOffset(offset, error);
}

bool JournalQueue::writeSentOffset(qint64 offset, QString *error)
{
    sentOffset_ = offset;
    // QSaveFile writes a temporary file and renames it on commit, so the note holds either the old
    // number or the new one.
    QSaveFile out(path_ + QStringLiteral(".sent"));
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::number(offset) + '\n') < 0 || !out.commit()) {
        *error = QStringLiteral("\"%1\": %2").arg(out.fileName(), out.errorString());
        return false;
    }
    return true;
}
