#include "viewer/statistics/StatisticsRunner.h"

namespace viewer {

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

StatisticsRunner::StatisticsRunner(const QString &cacheFile, QObject *parent)
    : QObject(parent), cache_(std::make_unique<StatisticsCache>(cacheFile))
{
}

StatisticsRunner::~StatisticsRunner() = default;

void StatisticsRunner::wait()
{
    job_.wait();
}

void StatisticsRunner::cancel()
{
    job_.cancel();
    running_ = false;
}

void StatisticsRunner::start(const QString &folder, const StatisticsQuery &query)
{
    running_ = true;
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
        if (wasCancelled)
            return;
        post([this, result = std::move(result)] {
            running_ = false;
            emit finished(result);
        });
    });
}

} // namespace viewer
