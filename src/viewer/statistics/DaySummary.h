#pragma once
// The figures of one day's call-log file: calls counted by called number
// (MSN), caller, hour and outcome. Texts are kept once in a string pool and
// referred to by number, so years of days stay small. A day keeps at most a
// fixed number of callers apart, so a day of millions of different callers
// (a flood, a generated file) stays small too.
#include "shared/CallLog.h"
#include "viewer/statistics/CallOutcome.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <cstdint>
#include <atomic>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace viewer {

class StringPool {
public:
    quint32 idOf(const QString &text);
    // The id of a text the pool holds, without adding it; -1 when it has none.
    qint64 find(const QString &text) const;
    const QString &text(quint32 id) const { return texts_[qsizetype(id)]; }
    qsizetype size() const { return texts_.size(); }
    void clear();

private:
    QStringList texts_;
    QHash<QString, quint32> ids_;
};

// Distinct callers a day keeps apart: far more than any line gets in a day.
inline constexpr int kMaxDayCallers = 20000;
// The caller of a bucket that counts the calls of the callers beyond the
// day's limit; no pool id.
inline constexpr quint32 kOtherCallers = 0xFFFFFFFFu;

struct CallBucket {
    quint32 caller = 0; // pool id of the caller text, or kOtherCallers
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
    // More callers called than the day keeps apart: the calls of the rest
    // count under kOtherCallers (hour, MSN and outcome exact), so a search
    // for a caller on this day must read its file.
    bool capped = false;
    std::vector<CallBucket> buckets;
};

// The caller text a call is counted under; withheld or empty numbers alike.
QString CallerKey(const QString &caller);
inline constexpr char kNoCallerText[] = "(ohne Nummer)";

// Hour 0..23 of a logged date-time, from its fraction of the day: the time
// the monitor wrote, without any conversion that a DST change could shift.
int HourOfCallTime(platform::SerialDateTime callTime);

// Counts the records of a day one at a time. A record whose time names no
// day at all is damaged and counted as such; the rest count on the file's
// day. The first maxCallers distinct callers are kept apart.
class DaySummarizer {
public:
    DaySummarizer(const QDate &day, StringPool &pool, int maxCallers = kMaxDayCallers);
    void add(const CallLogRecord &item);
    DaySummary finish();

private:
    StringPool &pool_;
    int maxCallers_;
    DaySummary summary_;
    std::vector<bool> dayCaller_; // by pool id: kept apart on this day
    int callers_ = 0;
    std::map<std::tuple<quint32, quint32, int, int>, quint32> counts_;
};

DaySummary SummarizeDay(const QDate &day, const std::vector<CallLogRecord> &records, StringPool &pool,
                        int maxCallers = kMaxDayCallers);
// The same for a day's file, read in blocks (a day may not fit in memory);
// nothing when cancel was set meanwhile. Throws as CallLogReader does.
std::optional<DaySummary> SummarizeDayFile(const QDate &day, const QString &path, StringPool &pool,
                                           int maxCallers = kMaxDayCallers,
                                           const std::atomic<bool> *cancel = nullptr);

} // namespace viewer
