#pragma once
// Call-log files: one file per day, "call_ddmmyyyy.log" in the folder LOGPATH
// of the settings object the caller passes, a plain sequence of 192-byte records. The monitor
// creates the day's file, appends a record per call and rewrites it when the
// call ends; the viewer lists, reads and deletes the files. There is no lock:
// every record is written with one positioned write, and readers take only
// whole records.
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class Settings;

// One call as stored in a call-log file.
struct CallLogRecord {
    static constexpr int kSize = 192;

    int32_t Service = -1;
    QString CallerName;       // 50
    QString Caller;           // 25
    QString callerSubaddress; // 25
    QString CalledNumber;     // 25
    QString MsnName;          // 30
    QString Status;           // 15
    // Taken from the file as it is: a damaged file may hold any double here.
    platform::SerialDateTime CallTime = 0;

    // Zero-filled 192 bytes, little-endian, texts cut to their fields.
    void encode(char *record) const;
    static CallLogRecord decode(const char *record);

    friend bool operator==(const CallLogRecord &, const CallLogRecord &) = default;
};

// Full path of the day's file below logPath ("/" when logPath is empty).
// Throws EConvertError for a date-time that names no day.
QString LogFileNameOfDay(const QString &logPath, platform::SerialDateTime day);

bool CreateLogFile(const QString &path, int maxFiles);
bool LogFileCount(const QString &folder, int &count);
bool DeleteOlderFile(const QString &folder);
platform::SerialDateTime GetFileDate(const QString &name);
// The operations below use the log folder and file count of `settings`; with
// no settings object they show an error and refuse.
// Appends the record to its day's file (created when missing); `position` is
// its offset and `*file` (when given) the file's path. Throws EFOpenError
// when the day's file cannot be opened.
bool AddItemToLog(const Settings *settings, const CallLogRecord &item, int32_t &position,
                  QString *file = nullptr);
// Rewrites the record at `position` of `file`, the file the record was
// appended to (a settings change since must not redirect it); without one,
// of the item's day file. Throws EFOpenError when the file cannot be opened.
bool ChangeStatus(const Settings *settings, const CallLogRecord &item, int32_t position,
                  const QString &file = QString());
// The names of the day files that can be read: regular files (also through
// a symlink) of at most kMaxLogFileBytes; a pipe or a device is left out.
bool GetLogFiles(const Settings *settings, QStringList *list);
QString GetFileNameOfDate(const Settings *settings, platform::SerialDateTime date);
bool DeleteLogFile(const Settings *settings, platform::SerialDateTime date);

// A day file larger than this is no call log (over ten million calls).
inline constexpr qint64 kMaxLogFileBytes = qint64(2) << 30;

// All whole records of a call-log file, in file order; a shorter remainder is
// ignored. Only a regular file of at most kMaxLogFileBytes is read. Throws
// EFOpenError or EReadError.
std::vector<CallLogRecord> ReadProtokollItems(const QString &path);

// A day file read a record at a time, for days too large to hold (exports of
// millions of calls). The same checks as ReadProtokollItems when opened, and
// the same errors; the records are those the file held then.
class CallLogReader {
public:
    explicit CallLogReader(const QString &path); // throws EFOpenError, EReadError
    ~CallLogReader();
    CallLogReader(const CallLogReader &) = delete;
    CallLogReader &operator=(const CallLogReader &) = delete;

    qint64 recordCount() const { return count_; }
    // Only the call's time, without decoding its texts. The reads throw
    // EReadError when the file lost the records meanwhile.
    platform::SerialDateTime callTime(qint64 index);
    // The call has a caller name stored (its field is not empty).
    bool hasCallerName(qint64 index);
    // count whole records from record first on into a buffer of their size.
    void read(qint64 first, qint64 count, char *into);
    // Every record in file order, decoded, a block at a time; false when
    // cancel was set (checked between blocks).
    bool forEachRecord(const std::function<void(qint64 index, const CallLogRecord &item)> &visit,
                       const std::atomic<bool> *cancel = nullptr);

private:
    const char *at(qint64 index);

    static constexpr qint64 kBlockRecords = 4096;
    QString path_;
    int fd_ = -1;
    qint64 count_ = 0;
    QByteArray block_;
    qint64 blockFirst_ = -1;
};
