/*
 * Reduces a day's call records to counted buckets keyed by caller, called number, hour and
 * outcome. Texts are stored in a StringPool that is shared across days, so ids in different days
 * name the same strings. DaySummarizer takes records one at a time through add and hands back the
 * summary from finish. SummarizeDay and SummarizeDayFile feed it from memory or from a file.
 */
#include "viewer/statistics/DaySummary.h"

#include <algorithm>
#include <cmath>

namespace viewer {

quint32 StringPool::idOf(const QString &text)
{
    const auto it = ids_.constFind(text);
    if (it != ids_.constEnd())
        return it.value();
    // Ids are dense positions in texts_, given in the order texts are first seen, so text(id) is a
    // plain index lookup.
    const auto id = quint32(texts_.size());
    texts_.append(text);
    ids_.insert(text, id);
    return id;
}

qint64 StringPool::find(const QString &text) const
{
    const auto it = ids_.constFind(text);
    return it == ids_.constEnd() ? -1 : qint64(it.value());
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
    // A fraction of 0.5 gives 43,200,000 ms and hour 12. A time just before midnight can round up
    // to 86,400,000 ms, which is hour 24, and the clamp turns it into 23.
    return int(std::clamp<long long>(ms / 3600000, 0, 23));
}

DaySummarizer::DaySummarizer(const QDate &day, StringPool &pool, int maxCallers)
    : pool_(pool), maxCallers_(std::max(0, maxCallers))
{
    summary_.day = day;
}

void DaySummarizer::add(const CallLogRecord &item)
{
    if (!platform::IsValidDays(item.CallTime)) {
        ++summary_.damagedRecords;
        return;
    }
    const QString callerText = CallerKey(item.Caller);
    quint32 caller = kOtherCallers;
    if (callers_ < maxCallers_) {
        caller = pool_.idOf(callerText);
    } else {
        // Past the limit no new text enters the pool.
        const qint64 known = pool_.find(callerText);
        // Because the pool is shared, a known id may belong to a caller from another day. Only a
        // caller already kept apart on this day keeps its own bucket; any other call goes under
        // kOtherCallers and marks the day capped.
        if (known >= 0 && size_t(known) < dayCaller_.size() && dayCaller_[size_t(known)])
            caller = quint32(known);
        else
            summary_.capped = true;
    }
    if (caller != kOtherCallers) {
        if (dayCaller_.size() <= caller)
            dayCaller_.resize(std::max<size_t>(size_t(caller) + 1, dayCaller_.size() * 2));
        if (!dayCaller_[caller]) {
            dayCaller_[caller] = true;
            ++callers_;
        }
    }
    // Called numbers always enter the pool; the limit applies to callers only.
    const quint32 msn = pool_.idOf(item.CalledNumber.trimmed());
    ++counts_[{caller, msn, HourOfCallTime(item.CallTime), int(OutcomeOfStatus(item.Status))}];
}

DaySummary DaySummarizer::finish()
{
    summary_.buckets.reserve(counts_.size());
    // std::map yields the buckets ordered by caller, number, hour and outcome.
    for (const auto &[key, calls] : counts_)
        summary_.buckets.push_back({std::get<0>(key), std::get<1>(key), quint8(std::get<2>(key)),
                                    quint8(std::get<3>(key)), calls});
    counts_.clear();
    // summary_ is moved out, so finish gives a full result only once per summarizer.
    return std::move(summary_);
}

DaySummary SummarizeDay(const QDate &day, const std::vector<CallLogRecord> &records, StringPool &pool,
                        int maxCallers)
{
    DaySummarizer summarizer(day, pool, maxCallers);
    for (const CallLogRecord &item : records)
        summarizer.add(item);
    return summarizer.finish();
}

std::optional<DaySummary> SummarizeDayFile(const QDate &day, const QString &path, StringPool &pool, int maxCallers,
                                           const std::atomic<bool> *cancel)
{
    DaySummarizer summarizer(day, pool, maxCallers);
    if (!CallLogReader(path).forEachRecord([&summarizer](qint64, const CallLogRecord &item) { summarizer.add(item); },
                                           cancel))
        return std::nullopt;
    return summarizer.finish();
}

} // namespace viewer
