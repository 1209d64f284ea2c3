#pragma once
// The search over every day's calls: a name or a number, any part of it.
// Digits are compared as digits ("030 12" finds 0301234), letters without
// regard to case and umlauts ("muller" finds Müller). Matches come newest
// first, one day at a time, from a worker thread, so typing never waits for
// the files.
#include "platform/LatestJob.h"
#include "viewer/log/LogRows.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace viewer {

// Lower case, umlauts and other accents to their base letters, ß to ss.
QString FoldForSearch(QStringView text);

class SearchPattern {
public:
    explicit SearchPattern(const QString &query);
    // Nothing to look for (blank query).
    bool isEmpty() const { return folded_.isEmpty() && digits_.isEmpty(); }
    bool byDigits() const { return byDigits_; }
    // The caller's name and number of a call.
    bool matches(const CallLogRecord &item) const;
    bool matchesText(QStringView text) const;

private:
    bool byDigits_ = false;
    QString folded_;
    QString digits_;
};

struct SearchHit {
    QDate day;
    QString path; // the day's file
    LogRow row;   // row.record: the call's position in the file
    QString desk; // from the call journal: the desk that took the call (no file)
};

using SearchDelivery = std::function<void(std::vector<SearchHit> &&hits)>;

// Every log file of the folder, newest day first; within a day the newest
// call first. Delivers each day's hits as soon as the day is read; stops
// early when cancel is set. Unreadable files and names that name no day are
// skipped. Returns the number of hits.
int SearchLogFolder(const QString &folder, const SearchPattern &pattern, const std::atomic<bool> &cancel,
                    const SearchDelivery &deliver);
// The same walk with any test of a call.
using CallMatch = std::function<bool(const CallLogRecord &item)>;
int SearchLogFolder(const QString &folder, const CallMatch &match, const std::atomic<bool> &cancel,
                    const SearchDelivery &deliver);
// The matching calls of one day's file, newest first; none when it cannot be
// read or cancel was set meanwhile.
std::vector<SearchHit> SearchDayFile(const QDate &day, const QString &path, const CallMatch &match,
                                     const std::atomic<bool> *cancel = nullptr);

// The same walk over the office's calls in the call journal on the server
// (as "Alle Plätze" shows them: a call seen by several desks once), each hit
// naming its desk. Throws EADSDatabaseError when the server cannot be read.
int SearchJournal(const QString &connectPath, const CallMatch &match, const std::atomic<bool> &cancel,
                  const SearchDelivery &deliver);

// Runs one search at a time on its own thread; a new start cancels the
// running one, whose late results are dropped.
class CallSearch : public QObject {
    Q_OBJECT
public:
    explicit CallSearch(QObject *parent = nullptr);
    ~CallSearch() override;

    // journal: the call journal's connection when the office's calls are
    // shown; the day files are searched when it cannot be read.
    void start(const QString &folder, const QString &query, const QString &journal = QString());
    void cancel();
    bool isRunning() const { return running_; }

signals:
    void started();
    void hitsFound(const std::vector<viewer::SearchHit> &hits);
    void finished(int count);

private:
    bool running_ = false;
    platform::LatestJob job_{this};
};

} // namespace viewer
