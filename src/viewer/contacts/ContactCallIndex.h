#pragma once
// The callers of every day of a log folder, so that a contact's last calls
// are found by reading only the days it called on. The index is the
// statistics' day summaries (same cache file, same rule for changed files:
// size and time of change); it is built once and then reads only new or
// changed day files.
#include "platform/LatestJob.h"
#include "viewer/contacts/ContactCalls.h"
#include "viewer/statistics/StatisticsCache.h"

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <map>

namespace viewer {

// Used by one thread at a time.
class ContactCallIndex {
public:
    // cacheFile empty: kept in memory only. maxDayCallers as the
    // statistics' day summaries keep apart; on a day with more, a contact's
    // calls are searched in the day's file.
    explicit ContactCallIndex(const QString &cacheFile = QString(), int maxDayCallers = kMaxDayCallers);

    // Reads the folder's new and changed day files (all of them the first
    // time); false when cancelled, with what was read so far kept.
    bool update(const QString &folder, const std::atomic<bool> *cancel = nullptr);
    // The contact's last calls as of the last update, newest first, at most
    // limit; the same calls LastCallsOf finds on a folder read whole.
    std::vector<ContactCall> lastCallsOf(const EditedContact &contact, int limit,
                                         const std::atomic<bool> *cancel = nullptr) const;

private:
    StatisticsCache cache_;
    bool loaded_ = false;
    QString folder_;
    std::vector<const DaySummary *> days_; // oldest first
    std::vector<QString> numberKeys_;      // NumberKeyOfCaller by caller text id
};

// The index on a worker thread for the windows: the first folder given
// builds it; the monitor's news of a call (refresh) read the new and changed
// files in the background; a lookup checks the folder first when news came
// meanwhile or its last check is a minute old.
class ContactCallFinder : public QObject {
    Q_OBJECT
public:
    explicit ContactCallFinder(const QString &cacheFile, QObject *parent = nullptr);
    ~ContactCallFinder() override;

    // Builds the index of the folder on the worker thread.
    void setLogFolder(const QString &folder);
    const QString &logFolder() const { return folder_; }
    // Looks the contact's calls up for asker; found(request, calls) follows
    // on this thread unless the same asker asks again first. Lookups of other
    // askers (the preview, a number window) wait beside it, none is dropped.
    // Returns the request.
    int find(const QObject *asker, const EditedContact &contact, int limit);
    // Reads new or changed day files now, unless a lookup is running.
    void refresh();
    bool isRunning() const { return running_; }
    // Waits for the worker (tests, benches).
    void wait();

signals:
    void found(int request, const std::vector<viewer::ContactCall> &calls);

private:
    static constexpr qint64 kFolderCheckMs = 60'000;
    void markChecked();
    void startLookups();

    struct Lookup {
        int request = 0;
        EditedContact contact;
        int limit = 0;
    };

    ContactCallIndex index_;
    QString folder_;
    bool stale_ = true;
    QElapsedTimer checked_;
    int lastRequest_ = 0;
    std::map<const QObject *, Lookup> waiting_;
    bool running_ = false;
    platform::LatestJob job_{this};
};

// One window's lookups at the finder: only the answer to its latest
// lookup is passed on; forget() drops the one still out.
class ContactCallsAsker : public QObject {
    Q_OBJECT
public:
    explicit ContactCallsAsker(QObject *parent) : QObject(parent) {}

    void setFinder(ContactCallFinder *finder);
    ContactCallFinder *finder() const { return finder_; }
    void ask(const QString &logFolder, const EditedContact &contact, int limit);
    void forget() { request_ = 0; }

signals:
    void answered(const std::vector<viewer::ContactCall> &calls);

private:
    ContactCallFinder *finder_ = nullptr;
    int request_ = 0;
};

} // namespace viewer
