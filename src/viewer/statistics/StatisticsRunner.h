#pragma once
// Statistics of a log folder with the cache: at once for the command line,
// or on a worker thread with progress for the window.
#include "platform/LatestJob.h"
#include "viewer/statistics/Statistics.h"
#include "viewer/statistics/StatisticsCache.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <thread>

namespace viewer {

// Brings the cache up to date for the period, counts, and saves the cache
// (a cache that cannot be written costs time, never figures).
StatisticsResult RunStatistics(StatisticsCache &cache, const QString &folder, const StatisticsQuery &query,
                               const std::atomic<bool> *cancel = nullptr,
                               const StatisticsCache::Progress &progress = StatisticsCache::Progress(),
                               bool *cancelled = nullptr);

// The same figures over the office's calls in the call journal on the
// server, read day by day, a call seen by several desks counted once (as
// "Alle Plätze" shows them). Throws EADSDatabaseError.
StatisticsResult RunJournalStatistics(const QString &connectPath, const StatisticsQuery &query,
                                      const std::atomic<bool> *cancel = nullptr,
                                      const StatisticsCache::Progress &progress = StatisticsCache::Progress(),
                                      bool *cancelled = nullptr);

// One run at a time on its own thread; a new start cancels the running one,
// whose late results are dropped. The cache stays with the runner, so the
// next run reads only what changed.
class StatisticsRunner : public QObject {
    Q_OBJECT
public:
    // cacheFile empty: summaries in memory only.
    explicit StatisticsRunner(const QString &cacheFile, QObject *parent = nullptr);
    ~StatisticsRunner() override;

    // journal: the call journal's connection when the office's calls are
    // counted; the day files are counted when it cannot be read.
    void start(const QString &folder, const StatisticsQuery &query, const QString &journal = QString());
    void cancel();
    bool isRunning() const { return running_; }
    // Waits for the running computation (tests, closing).
    void wait();

signals:
    void progress(int done, int total);
    void finished(const viewer::StatisticsResult &result);

private:
    std::unique_ptr<StatisticsCache> cache_;
    bool loaded_ = false;
    bool running_ = false;
    platform::LatestJob job_{this};
    // Runs over the journal touch no cache; a server that does not answer is not waited for.
    platform::LatestJob journalJob_{this};
};

} // namespace viewer
