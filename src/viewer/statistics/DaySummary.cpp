#include "viewer/statistics/DaySummary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace viewer {

quint32 StringPool::idOf(const QString &text)
{
    const auto it = ids_.constFind(text);
    if (it != ids_.constEnd())
        return it.value();
    const auto id = quint32(texts_.size());
    texts_.append(text);
    ids_.insert(text, id);
    return id;
}

void StringPool::clear()
{
    texts_.clear();
    ids_.clear();
}

QString CallerKey(const QString &caller)
{
    const QString key = caller.trimmed();
    return key.isEmpty() ? QString::fromUtf8(kNoCallerText) : key;
}

int HourOfCallTime(platform::SerialDateTime callTime)
{
    constexpr double kMsPerDay = 86400000.0;
    const double fraction = callTime - std::floor(callTime);
    const auto ms = std::llround(fraction * kMsPerDay);
    return int(std::clamp<long long>(ms / 3600000, 0, 23));
}

DaySummary SummarizeDay(const QDate &day, const std::vector<CallLogRecord> &records, StringPool &pool)
{
    DaySummary summary;
    summary.day = day;
    std::map<std::tuple<quint32, quint32, int, int>, quint32> counts;
    for (const CallLogRecord &item : records) {
        if (!platform::IsValidDays(item.CallTime)) {
            ++summary.damagedRecords;
            continue;
        }
        const quint32 caller = pool.idOf(CallerKey(item.Caller));
        const quint32 msn = pool.idOf(item.CalledNumber.trimmed());
        ++counts[{caller, msn, HourOfCallTime(item.CallTime), int(OutcomeOfStatus(item.Status))}];
    }
    summary.buckets.reserve(counts.size());
    for (const auto &[key, calls] : counts)
        summary.buckets.push_back({std::get<0>(key), std::get<1>(key), quint8(std::get<2>(key)),
                                   quint8(std::get<3>(key)), calls});
    return summary;
}

} // namespace viewer
