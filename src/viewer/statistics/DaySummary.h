#pragma once
// The figures of one day's call-log file: calls counted by called number
// (MSN), caller, hour and outcome. Texts are kept once in a string pool and
// referred to by number, so years of days stay small.
#include "shared/CallLog.h"
#include "viewer/statistics/CallOutcome.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace viewer {

class StringPool {
public:
    quint32 idOf(const QString &text);
    const QString &text(quint32 id) const { return texts_[qsizetype(id)]; }
    qsizetype size() const { return texts_.size(); }
    void clear();

private:
    QStringList texts_;
    QHash<QString, quint32> ids_;
};

struct CallBucket {
    quint32 caller = 0; // pool id of the caller text
    quint32 msn = 0;    // pool id of the called number
    quint8 hour = 0;    // 0..23, local time as logged
    quint8 outcome = 0; // CallOutcome
    quint32 calls = 0;
    friend bool operator==(const CallBucket &, const CallBucket &) = default;
};

struct DaySummary {
    QDate day;
    // The file as it was read; a change of either makes the day read again.
    qint64 fileSize = -1;
    qint64 fileTimeNs = 0;
    // When the file was read: a file changed within the clock's granularity
    // of that moment may change again unseen, so such a day is read again.
    qint64 readAtNs = 0;
    int damagedRecords = 0;
    std::vector<CallBucket> buckets;
};

// The caller text a call is counted under; withheld or empty numbers alike.
QString CallerKey(const QString &caller);
inline constexpr char kNoCallerText[] = "(ohne Nummer)";

// Hour 0..23 of a logged date-time, from its fraction of the day: the time
// the monitor wrote, without any conversion that a DST change could shift.
int HourOfCallTime(platform::SerialDateTime callTime);

// Counts the records of a day's file. A record whose time names no day at all
// is damaged and counted as such; the rest count on the file's day.
DaySummary SummarizeDay(const QDate &day, const std::vector<CallLogRecord> &records, StringPool &pool);

} // namespace viewer
