#pragma once
// The day summaries of a log folder, kept in a small file in the data folder
// so that a year of statistics reads only the days whose file changed. The
// file is a cache: without it, or with a damaged or foreign one, every day is
// read again and the file written anew.
#include "viewer/statistics/DaySummary.h"

#include <QDate>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace viewer {

inline constexpr char kStatisticsCacheName[] = "statistics.cache";

class StatisticsCache {
public:
    // Outdated: a file of an older version, dropped and written anew.
    enum class LoadResult { Loaded, Missing, Damaged, Outdated };
    struct UpdateReport {
        int daysRead = 0;        // files read because they were new or changed
        int unreadableFiles = 0; // files that could not be read (skipped)
        bool cancelled = false;
    };
    using Progress = std::function<void(int done, int total)>;

    // An empty path keeps the summaries in memory only. A day keeps at most
    // maxDayCallers callers apart (see DaySummary).
    explicit StatisticsCache(QString cacheFile = QString(), int maxDayCallers = kMaxDayCallers);

    LoadResult load();
    // Writes the file when something changed since the last load or save;
    // replaces it whole, so a reader never sees half a cache.
    bool save(QString *error = nullptr);
    bool isChanged() const { return changed_; }

    // Brings the days from..to of the folder up to date and returns their
    // summaries, oldest day first; days without a file are left out.
    // Cancelling leaves the days read so far in the cache.
    std::vector<const DaySummary *> update(const QString &folder, const QDate &from, const QDate &to,
                                           const std::atomic<bool> *cancel = nullptr,
                                           const Progress &progress = Progress(), UpdateReport *report = nullptr);

    const StringPool &strings() const { return pool_; }
    const QString &fileName() const { return file_; }

private:
    void reset(const QString &folder);
    QByteArray serialize() const;
    bool deserialize(const QByteArray &payload);

    QString file_;
    int maxDayCallers_;
    QString folder_;
    StringPool pool_;
    std::map<qint64, DaySummary> days_; // by Julian day
    bool changed_ = false;
};

} // namespace viewer
