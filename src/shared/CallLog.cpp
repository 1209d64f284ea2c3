/*
 * Stores the call log as one file per day, named call_DDMMYYYY.log and holding fixed-size
 * little-endian records, in the log folder or in the data folder when none is set. AddItemToLog
 * writes a record after the last whole record and returns its byte offset and file; ChangeStatus
 * later rewrites the record at that offset. Before a new day's file is created, CreateLogFile
 * deletes the files with the oldest name dates until fewer than logFilesKept remain. Reading uses
 * ReadProtokollItems, which loads a whole file, or CallLogReader, which reads blocks with pread on
 * demand. The readers throw on errors, while the other functions show a message box and return
 * false or an empty result.
 */
#include "CallLog.h"

#include "Settings.h"

#include "platform/AppDir.h"
#include "platform/Cp1252.h"
#include "platform/Exceptions.h"
#include "platform/InputFile.h"
#include "platform/MessageBox.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

using platform::EConvertError;
using platform::SerialDateTime;

namespace {

// Field offsets inside a record.
constexpr int kService = 0;
// Each text field's offset leaves one byte beyond the previous field's maximum length: caller name
// at 4 with 50 gives 55, 55 + 25 + 1 = 81, and so on up to 164 + 15 + 1 = 180. The 8-byte call
// time starts at 184, and encode zeroes the gap.
constexpr int kCallerName = 4;
constexpr int kCaller = 55;
constexpr int kCallerSubaddress = 81;
constexpr int kCalledNumber = 107;
constexpr int kMsnName = 133;
constexpr int kStatus = 164;
constexpr int kCallTime = 184;

const QString kCrLf = QStringLiteral("\r\n");
const QString kNoSettings = QStringLiteral("Objekt mit den Einstellungen ist nicht initialisiert!");
const QString kWriteFailed = QStringLiteral("Fehler beim schreiben in die Protokolldatei!");
const QStringList kLogPattern = {QStringLiteral("call_*.log")};

QString heading(const char *operation) { return QStringLiteral("#_logs - ") + QLatin1String(operation) + kCrLf; }

void showFailure(const char *operation, const QString &text) { platform::ShowError(heading(operation) + text); }

void showException(const char *operation, const std::exception &e)
{
    platform::ShowError(heading(operation) + platform::describeException(e));
}

// Every entry of the folder matching call_*.log, in the order the directory
// gives them; hidden entries and folders count as well.
QDirIterator logEntries(const QString &folder)
{
    // CaseSensitive keeps a name such as CALL_x.LOG out of counting, rotation and listing.
    return QDirIterator(folder, kLogPattern,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::CaseSensitive);
}

QString folderOf(const QString &logPath)
{
    // Without a log folder the calls are kept in the data folder: the
    // filesystem root is no place for them, and the rotation there would
    // delete whatever else is named call_*.log.
    return platform::IncludeTrailingPathDelimiter(logPath.isEmpty() ? platform::DataFolder() : logPath);
}

// Opens an existing call-log file for a positioned write; never creates one.
void openExisting(QFile &file)
{
    // ExistingOnly makes a missing file fail the open, raising EFOpenError, rather than creating
    // an empty file that would shift offsets.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        throw platform::EFOpenError(
            QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(file.fileName(), file.errorString()));
}

// One write at the record's offset, so a reader never sees half a record.
// Returns the number of bytes written.
qint64 writeRecord(QFile &file, qint64 position, const CallLogRecord &item)
{
    char record[CallLogRecord::kSize];
    item.encode(record);
    ssize_t written;
    // pwrite writes at an absolute offset without moving QFile's position. It is retried only when
    // a signal interrupted it, and a short count is returned as it is for the caller to reject.
    do {
        written = ::pwrite(file.handle(), record, sizeof record, off_t(position));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        throw platform::EWriteError(QStringLiteral("Fehler beim Schreiben in %1: %2")
                                        .arg(file.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
    return written;
}

int parseNumber(const QString &text)
{
    bool ok = false;
    // Base 10 with the ok flag rejects empty text and any non-digit; "5a", for example, throws
    // EConvertError.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
    return value;
}

} // namespace

// The record is zeroed first, so the bytes beyond each short string and the padding before the
// call time are always 0. The time's 8 bytes are stored as a little-endian 64-bit pattern, so the
// file reads the same on any host byte order.
void CallLogRecord::encode(char *record) const
{
    std::memset(record, 0, kSize);
    qToLittleEndian<qint32>(Service, record + kService);
    platform::PutShortString(record + kCallerName, 50, CallerName);
    platform::PutShortString(record + kCaller, 25, Caller);
    platform::PutShortString(record + kCallerSubaddress, 25, callerSubaddress);
    platform::PutShortString(record + kCalledNumber, 25, CalledNumber);
    platform::PutShortString(record + kMsnName, 30, MsnName);
    platform::PutShortString(record + kStatus, 15, Status);
    quint64 bits;
    static_assert(sizeof bits == sizeof CallTime);
    std::memcpy(&bits, &CallTime, sizeof bits);
    qToLittleEndian<quint64>(bits, record + kCallTime);
}

// Mirrors encode field by field; record must hold at least kSize bytes.
CallLogRecord CallLogRecord::decode(const char *record)
{
    CallLogRecord item;
    item.Service = qFromLittleEndian<qint32>(record + kService);
    item.CallerName = platform::GetShortString(record + kCallerName, 50);
    item.Caller = platform::GetShortString(record + kCaller, 25);
    item.callerSubaddress = platform::GetShortString(record + kCallerSubaddress, 25);
    item.CalledNumber = platform::GetShortString(record + kCalledNumber, 25);
    item.MsnName = platform::GetShortString(record + kMsnName, 30);
    item.Status = platform::GetShortString(record + kStatus, 15);
    const quint64 bits = qFromLittleEndian<quint64>(record + kCallTime);
    std::memcpy(&item.CallTime, &bits, sizeof bits);
    return item;
}

QString LogFileNameOfDay(const QString &logPath, SerialDateTime day)
{
    // The day is checked before DaysToDate is called. Day 5 June 2004, for example, yields
    // <folder>/call_05062004.log.
    if (!platform::IsValidDays(day))
        throw EConvertError(QStringLiteral("Ungültiges Argument zum Codieren des Datums"));
    return folderOf(logPath) + QStringLiteral("call_") + platform::DaysToDate(day).toString(QStringLiteral("ddMMyyyy"))
        + QStringLiteral(".log");
}

// A name that is not 17 characters long (call_ + 8 digits + .log) silently dates as now. A name
// that fails to parse shows an error and also dates as now. The prefix itself is not checked.
SerialDateTime GetFileDate(const QString &name)
{
    SerialDateTime result = platform::NowDays();
    if (name.size() != 17)
        return result;
    // call_05062004.log -> 05062004
    const QString digits = name.mid(5).remove(8, 4);
    try {
        const int day = parseNumber(digits.mid(0, 2));
        const int month = parseNumber(digits.mid(2, 2));
        const int year = parseNumber(digits.mid(4, 4));
        SerialDateTime date = 0;
        if (!platform::TryEncodeDate(year, month, day, date))
            throw EConvertError(QStringLiteral("Ungültiges Argument zum Codieren des Datums"));
        result = date;
    } catch (const std::exception &e) {
        showException("GetFileDate", e);
    }
    return result;
}

// On an error the count is reset to 0 and false is returned, which ends CreateLogFile's deletion
// loop.
bool LogFileCount(const QString &folder, int &count)
{
    count = 0;
    try {
        for (QDirIterator it = logEntries(folder); it.hasNext(); it.next())
            ++count;
    } catch (const std::exception &e) {
        showException("LogFileCount", e);
        count = 0;
        return false;
    }
    return true;
}

// Deletes one file only: the one whose name date is earliest. Because the comparison is strict,
// the first one listed among equal dates is taken. An empty folder counts as success with nothing
// deleted.
bool DeleteOlderFile(const QString &folder)
{
    try {
        QString candidate;
        SerialDateTime candidateDate = 0;
        for (QDirIterator it = logEntries(folder); it.hasNext();) {
            const QString path = it.next();
            const SerialDateTime date = GetFileDate(it.fileName());
            // Names that do not parse date as now and so go last.
            if (candidate.isEmpty() || date < candidateDate) {
                candidate = path;
                candidateDate = date;
            }
        }
        if (candidate.isEmpty())
            return true;
        if (!QFile::remove(candidate)) {
            showFailure("DeleteOlderFile", QStringLiteral("Protokolldatei ") + kCrLf + kCrLf + candidate + kCrLf + kCrLf
                                               + QStringLiteral("konnte nicht gelöscht werden!"));
            return false;
        }
    } catch (const std::exception &e) {
        showException("DeleteOlderFile", e);
        return false;
    }
    return true;
}

// With maxFiles 3 and 3 existing files, one is deleted first, so 3 remain after the new file is
// created; a value of 0 or below acts as 1. When a delete or a count fails, the loop stops and the
// file is still created. Truncate empties any existing file at that path.
bool CreateLogFile(const QString &path, int maxFiles)
{
    try {
        const int limit = maxFiles < 1 ? 1 : maxFiles;
        const QString folder = QFileInfo(path).path();
        int count = 0;
        bool ok = LogFileCount(folder, count);
        while (ok && count >= limit) {
            ok = DeleteOlderFile(folder) && LogFileCount(folder, count);
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw platform::EFCreateError(
                QStringLiteral("Datei %1 kann nicht erstellt werden. %2").arg(path, file.errorString()));
    } catch (const std::exception &e) {
        platform::ShowError(platform::describeException(e));
        return false;
    }
    return true;
}

bool AddItemToLog(const Settings *settings, const CallLogRecord &item, int32_t &position, QString *appendedTo)
{
    // Set first, so every failure path leaves -1 for the caller.
    position = -1;
    if (!settings) {
        showFailure("AddItemToLog", kNoSettings);
        return false;
    }
    QString path;
    try {
        path = LogFileNameOfDay(settings->logFolder, item.CallTime);
    } catch (const std::exception &e) {
        showFailure("AddItemToLog", kWriteFailed + kCrLf + kCrLf + platform::describeException(e));
        return false;
    }
    if (!QFileInfo::exists(path) && !CreateLogFile(path, settings->logFilesKept))
        showFailure("AddItemToLog", QStringLiteral("Protokolldatei konnte nicht erstellt oder geöffnet werden.")
                                        + kCrLf + QStringLiteral("Es wird kein Protokoll erstellt."));
    QFile file(path);
    openExisting(file);
    try {
        // A damaged tail shorter than a record is overwritten, so that this
        // record and the ones after it stay aligned for every reader.
        const qint64 size = file.size();
        // A file holding two whole records plus 10 stray bytes has a size of 2*kSize + 10, so at =
        // 2*kSize and the stray bytes are overwritten.
        const qint64 at = size - size % CallLogRecord::kSize;
        // The offset plus one record must still fit in int32_t, because the position is handed
        // back as int32_t.
        if (at > std::numeric_limits<int32_t>::max() - CallLogRecord::kSize)
            throw platform::EWriteError(QStringLiteral("Die Protokolldatei %1 ist zu groß.").arg(path));
        if (writeRecord(file, at, item) != CallLogRecord::kSize)
            throw platform::EWriteError(QStringLiteral("Der Eintrag wurde nicht vollständig geschrieben."));
        position = int32_t(at);
        if (appendedTo)
            *appendedTo = path;
    } catch (const std::exception &e) {
        showFailure("AddItemToLog", kWriteFailed + kCrLf + kCrLf + platform::describeException(e));
        return false;
    }
    return true;
}

// appendedTo lets the status change reach the file that AddItemToLog actually wrote. Only when it
// is empty is the file derived again from CallTime. The whole record is rewritten, not just the
// status.
bool ChangeStatus(const Settings *settings, const CallLogRecord &item, int32_t position, const QString &appendedTo)
{
    if (!settings) {
        showFailure("ChangeStatus", kNoSettings);
        return false;
    }
    QString path = appendedTo;
    try {
        if (path.isEmpty())
            path = LogFileNameOfDay(settings->logFolder, item.CallTime);
    } catch (const std::exception &e) {
        showFailure("ChangeStatus", kWriteFailed + kCrLf + kCrLf + platform::describeException(e));
        return false;
    }
    if (!QFileInfo::exists(path)) {
        showFailure("ChangeStatus", QStringLiteral("Protokolldatei konnte nicht gefunden werden!"));
        return false;
    }
    // Only offsets that an append returned are record starts.
    if (position < 0 || position % CallLogRecord::kSize != 0) {
        showFailure("ChangeStatus", QStringLiteral("Position des Protokolleintrages konnte nicht ermittelt werden!"));
        return false;
    }
    QFile file(path);
    openExisting(file);
    try {
        // The record at position must already be entirely in the file, so this function never
        // extends it.
        if (file.size() < qint64(position) + CallLogRecord::kSize) {
            showFailure("ChangeStatus", QStringLiteral("Die Größe der Protokolldatei stimmt nicht!"));
            return false;
        }
        if (writeRecord(file, position, item) < CallLogRecord::kSize) {
            showFailure("ChangeStatus", QStringLiteral("Eintrag in Protokolldatei wurde nicht korrekt geschrieben!"));
            return false;
        }
    } catch (const std::exception &e) {
        showFailure("ChangeStatus", kWriteFailed + kCrLf + kCrLf + platform::describeException(e));
        return false;
    }
    return true;
}

// Only bare file names are returned, and only for regular files within kMaxLogFileBytes. The list
// is cleared first, so on an exception it may hold a partial result.
bool GetLogFiles(const Settings *settings, QStringList *list)
{
    if (!list) {
        showFailure("GetLogFiles", QStringLiteral("Übergebenes Objekt ist nicht initialisiert!"));
        return false;
    }
    if (!settings) {
        showFailure("GetLogFiles", kNoSettings);
        return false;
    }
    try {
        list->clear();
        for (QDirIterator it = logEntries(folderOf(settings->logFolder)); it.hasNext();) {
            it.next();
            if (platform::isRegularFileWithin(it.filePath(), kMaxLogFileBytes))
                list->append(it.fileName());
        }
    } catch (const std::exception &e) {
        showException("GetLogFiles", e);
        return false;
    }
    return true;
}

QString GetFileNameOfDate(const Settings *settings, SerialDateTime date)
{
    if (!settings) {
        showFailure("GetFileNameOfDate", kNoSettings);
        return {};
    }
    try {
        return LogFileNameOfDay(settings->logFolder, date);
    } catch (const std::exception &e) {
        showException("GetFileNameOfDate", e);
        return {};
    }
}

bool DeleteLogFile(const Settings *settings, SerialDateTime date)
{
    // An empty path means GetFileNameOfDate has already shown the error.
    const QString path = GetFileNameOfDate(settings, date);
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path)) {
        platform::ShowError(QStringLiteral("Protokoll konnte nicht gefunden werden!"));
        return false;
    }
    if (!QFile::remove(path)) {
        platform::ShowError(QStringLiteral("Protokoll konnte nicht gelöscht werden!"));
        return false;
    }
    return true;
}

namespace {

// Read and OpenFailed both end in the generic open error carrying read.cause. The size limit is
// reported in whole MB, rounded down by the shift.
[[noreturn]] void throwLogReadError(const QString &path, const platform::BoundedRead &read)
{
    switch (read.status) {
    case platform::BoundedRead::Read:
    case platform::BoundedRead::OpenFailed: break;
    case platform::BoundedRead::NotRegular:
        throw platform::EFOpenError(
            QStringLiteral("Datei %1 kann nicht geöffnet werden. Es ist keine gewöhnliche Datei.").arg(path));
    case platform::BoundedRead::TooLarge:
        throw platform::EFOpenError(QStringLiteral("Datei %1 ist zu groß für ein Protokoll (höchstens %2 MB).")
                                        .arg(path)
                                        .arg(kMaxLogFileBytes >> 20));
    case platform::BoundedRead::ReadFailed:
        throw platform::EReadError(QStringLiteral("Lesefehler in %1: %2").arg(path, read.cause));
    }
    throw platform::EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(path, read.cause));
}

} // namespace

// A trailing part shorter than one record is dropped by the integer division.
std::vector<CallLogRecord> ReadProtokollItems(const QString &path)
{
    const platform::BoundedRead read = platform::readBoundedFile(path, kMaxLogFileBytes, platform::FileKinds::RegularOnly);
    if (!read.ok())
        throwLogReadError(path, read);
    const QByteArray &data = read.data;
    std::vector<CallLogRecord> items;
    const qsizetype count = data.size() / CallLogRecord::kSize;
    items.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        items.push_back(CallLogRecord::decode(data.constData() + i * CallLogRecord::kSize));
    return items;
}

// count_ is fixed when the file is opened. Records appended later are not seen, and a file that
// shrinks fails in read().
CallLogReader::CallLogReader(const QString &path) : path_(path)
{
    platform::BoundedRead opened;
    fd_ = platform::openBoundedFile(path, kMaxLogFileBytes, platform::FileKinds::RegularOnly, opened);
    if (fd_ < 0)
        throwLogReadError(path, opened);
    count_ = opened.size / CallLogRecord::kSize;
}

CallLogReader::~CallLogReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

platform::SerialDateTime CallLogReader::callTime(qint64 index)
{
    const quint64 bits = qFromLittleEndian<quint64>(at(index) + kCallTime);
    platform::SerialDateTime time;
    std::memcpy(&time, &bits, sizeof bits);
    return time;
}

bool CallLogReader::hasCallerName(qint64 index) { return at(index)[kCallerName] != 0; }

const char *CallLogReader::at(qint64 index)
{
    if (index < 0 || index >= count_)
        throw platform::EReadError(QStringLiteral("Lesefehler in %1: Satz %2 fehlt.").arg(path_).arg(index));
    // Blocks start at multiples of kBlockRecords: index 2*kBlockRecords + 3 loads the block
    // starting at 2*kBlockRecords, and the last block may be shorter. The returned pointer stays
    // valid only until a call loads another block.
    if (blockFirst_ < 0 || index < blockFirst_ || index >= blockFirst_ + kBlockRecords) {
        // Blocks on fixed boundaries serve a walk in either direction.
        const qint64 first = index - index % kBlockRecords;
        const qint64 records = std::min<qint64>(kBlockRecords, count_ - first);
        // The cache is marked empty before reading, so if read throws, a half-filled block is
        // never served later.
        blockFirst_ = -1;
        block_.resize(records * CallLogRecord::kSize);
        read(first, records, block_.data());
        blockFirst_ = first;
    }
    return block_.constData() + (index - blockFirst_) * CallLogRecord::kSize;
}

// Uses its own buffer, so at()'s cached block is left alone. Cancellation is checked only between
// blocks, and false means the walk was cancelled before every record was visited.
bool CallLogReader::forEachRecord(const std::function<void(qint64 index, const CallLogRecord &item)> &visit,
                                  const std::atomic<bool> *cancel)
{
    QByteArray block;
    for (qint64 first = 0; first < count_; first += kBlockRecords) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const qint64 count = std::min(kBlockRecords, count_ - first);
        block.resize(count * CallLogRecord::kSize);
        read(first, count, block.data());
        for (qint64 i = 0; i < count; ++i)
            visit(first + i, CallLogRecord::decode(block.constData() + i * CallLogRecord::kSize));
    }
    return true;
}

void CallLogReader::read(qint64 first, qint64 count, char *into)
{
    if (first < 0 || count < 0 || first + count > count_)
        throw platform::EReadError(QStringLiteral("Lesefehler in %1: Satz %2 fehlt.").arg(path_).arg(first + count));
    const qint64 bytes = count * CallLogRecord::kSize;
    qint64 done = 0;
    // Short reads are continued at the next offset. A zero return before all bytes have arrived
    // means the file ended early.
    while (done < bytes) {
        const ssize_t n = ::pread(fd_, into + done, size_t(bytes - done), off_t(first * CallLogRecord::kSize + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A file cut short while it is read is no log to export.
            throw platform::EReadError(QStringLiteral("Lesefehler in %1: %2")
                                           .arg(path_, n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                                             : QStringLiteral("Datei wurde gekürzt.")));
        }
        done += n;
    }
}
