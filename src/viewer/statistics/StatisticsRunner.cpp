/*
 * Computes statistics in one of two ways: from a log folder through the day-summary cache, or from
 * a journal database, summarized day by day into a fresh string pool with no cache.
 * StatisticsRunner runs either on a background job and posts progress and results back to its own
 * thread as signals. A journal that fails with a platform exception is replaced by a run over the
 * folder.
 */
#include "viewer/statistics/StatisticsRunner.h"

#include "journal/JournalSource.h"
#include "platform/Exceptions.h"

#include <cstdio>

namespace viewer {

// Even after a cancel the cache is saved, so the days read so far are kept; the returned result is
// then partial, and cancelled tells the caller so. A failed save is ignored.
StatisticsResult RunStatistics(StatisticsCache &cache, const QString &folder, const StatisticsQuery &query,
                               const std::atomic<bool> *cancel, const StatisticsCache::Progress &progress,
                               bool *cancelled)
{
    StatisticsCache::UpdateReport report;
    const auto days = cache.update(folder, query.from, query.to, cancel, progress, &report);
    if (cancelled)
        *cancelled = report.cancelled;
    StatisticsResult result = ComputeStatistics(query, days, cache.strings());
    result.unreadableFiles = report.unreadableFiles;
    cache.save();
    return result;
}

// A cancel returns an empty result. Days without calls give no summary. total counts both ends, so
// 1 to 31 January is 31.
StatisticsResult RunJournalStatistics(const QString &connectPath, const StatisticsQuery &query,
                                      const std::atomic<bool> *cancel, const StatisticsCache::Progress &progress,
                                      bool *cancelled)
{
    const JournalConnection connection(connectPath);
    QSqlDatabase db = connection.database();
    StringPool pool;
    std::vector<DaySummary> summaries;
    const int total = int(query.from.daysTo(query.to)) + 1;
    int done = 0;
    for (QDate day = query.from; day.isValid() && day <= query.to; day = day.addDays(1)) {
        if (cancel && cancel->load()) {
            if (cancelled)
                *cancelled = true;
            return {};
        }
        const std::vector<JournalCall> calls = CollapseSharedCalls(ReadJournalDay(db, day));
        if (!calls.empty()) {
            std::vector<CallLogRecord> records;
            records.reserve(calls.size());
            for (const JournalCall &c : calls)
                records.push_back(c.call);
            summaries.push_back(SummarizeDay(day, records, pool));
        }
        if (progress)
            progress(++done, total);
    }
    // Pointers are taken only after summaries is complete, as further growth of the vector could
    // move its elements.
    std::vector<const DaySummary *> days;
    days.reserve(summaries.size());
    for (const DaySummary &d : summaries)
        days.push_back(&d);
    return ComputeStatistics(query, days, pool);
}

StatisticsRunner::StatisticsRunner(const QString &cacheFile, QObject *parent)
    : QObject(parent), cache_(std::make_unique<StatisticsCache>(cacheFile))
{
}

StatisticsRunner::~StatisticsRunner() = default;

// Waits for the folder job only.
void StatisticsRunner::wait()
{
    job_.wait();
}

// running_ is cleared at once, without waiting for either job to stop.
void StatisticsRunner::cancel()
{
    job_.cancel();
    journalJob_.cancel();
    running_ = false;
}

// With a journal, the folder job is cancelled and the journal is read instead. Otherwise the cache
// file is read by the first folder run only, on the worker thread.
void StatisticsRunner::start(const QString &folder, const StatisticsQuery &query, const QString &journal)
{
    running_ = true;
    journalJob_.cancel();
    if (!journal.isEmpty()) {
        job_.cancel();
        journalJob_.startBeside([this, folder, query, journal](const std::atomic<bool> &cancelled, auto post) {
            bool wasCancelled = false;
            try {
                StatisticsResult result = RunJournalStatistics(
                    journal, query, &cancelled,
                    [&](int done, int total) { post([this, done, total] { emit progress(done, total); }); },
                    &wasCancelled);
                // A cancelled journal run posts nothing; finished and running_ are handled only on
                // the owner thread.
                if (!wasCancelled)
                    post([this, result = std::move(result)] {
                        running_ = false;
                        emit finished(result);
                    });
            } catch (const platform::Exception &e) {
                std::fprintf(stderr, "kalvio: %s\n", qPrintable(e.message()));
                // This desk's own figures rather than none.
                post([this, folder, query] { start(folder, query); });
            }
        });
        return;
    }
    const bool load = !loaded_;
    loaded_ = true;
    // The cancelled run stops within one file; one worker at a time keeps
    // the cache to a single thread. The job is joined before the cache goes.
    StatisticsCache *cache = cache_.get();
    job_.start([this, cache, load, folder, query](const std::atomic<bool> &cancelled, auto post) {
        if (load)
            cache->load();
        bool wasCancelled = false;
        StatisticsResult result = RunStatistics(
            *cache, folder, query, &cancelled,
            [&](int done, int total) { post([this, done, total] { emit progress(done, total); }); }, &wasCancelled);
        // A cancelled run emits no finished signal; the cache it updated is still saved inside
        // RunStatistics.
        if (wasCancelled)
            return;
        post([this, result = std::move(result)] {
            running_ = false;
            emit finished(result);
        });
    });
}

} // namespace viewer
