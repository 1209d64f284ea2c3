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

StatisticsRunner::~StatisticsRunner()
{
    cancel();
    wait();
}

void StatisticsRunner::wait()
{
    if (worker_.joinable())
        worker_.join();
}

void StatisticsRunner::cancel()
{
    if (cancel_)
        cancel_->store(true);
    ++generation_;
    running_ = false;
}

void StatisticsRunner::start(const QString &folder, const StatisticsQuery &query)
{
    cancel();
    // The cancelled run stops within one file; one worker at a time keeps
    // the cache to a single thread.
    wait();
    const quint64 generation = generation_;
    running_ = true;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const bool load = !loaded_;
    loaded_ = true;
    // The destructor joins the worker, so `this` and the cache outlive it.
    StatisticsRunner *self = this;
    StatisticsCache *cache = cache_.get();
    worker_ = std::thread([self, cache, load, folder, query, generation, flag = cancel_] {
        auto post = [&](auto fn) {
            if (flag->load())
                return;
            QMetaObject::invokeMethod(
                self,
                [self, generation, fn = std::move(fn)]() mutable {
                    if (self->generation_ == generation)
                        fn(*self);
                },
                Qt::QueuedConnection);
        };
        if (load)
            cache->load();
        bool cancelled = false;
        StatisticsResult result = RunStatistics(
            *cache, folder, query, flag.get(),
            [&](int done, int total) { post([done, total](StatisticsRunner &r) { emit r.progress(done, total); }); },
            &cancelled);
        if (cancelled)
            return;
        post([result = std::move(result)](StatisticsRunner &r) {
            r.running_ = false;
            emit r.finished(result);
        });
    });
}

} // namespace viewer
