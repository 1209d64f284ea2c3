#include "viewer/contacts/ContactCallIndex.h"

#include "shared/CallLog.h"
#include "viewer/log/CallSearch.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace viewer {

namespace {
// Every day a file name can name.
const QDate kFirstDay(1, 1, 1);
const QDate kLastDay(9999, 12, 31);
} // namespace

ContactCallIndex::ContactCallIndex(const QString &cacheFile, int maxDayCallers) : cache_(cacheFile, maxDayCallers) {}

bool ContactCallIndex::update(const QString &folder, const std::atomic<bool> *cancel)
{
    if (!loaded_) {
        cache_.load();
        loaded_ = true;
    }
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Another folder starts the caller texts afresh.
    if (dir != folder_)
        numberKeys_.clear();
    folder_ = dir;
    StatisticsCache::UpdateReport report;
    days_ = cache_.update(dir, kFirstDay, kLastDay, cancel, StatisticsCache::Progress(), &report);
    const StringPool &pool = cache_.strings();
    if (qsizetype(numberKeys_.size()) > pool.size())
        numberKeys_.clear();
    numberKeys_.reserve(size_t(pool.size()));
    for (auto id = qsizetype(numberKeys_.size()); id < pool.size(); ++id)
        numberKeys_.push_back(NumberKeyOfCaller(pool.text(quint32(id))));
    // A cache that cannot be written costs time at the next start, never calls.
    cache_.save();
    return !report.cancelled;
}

std::vector<ContactCall> ContactCallIndex::lastCallsOf(const EditedContact &contact, int limit,
                                                       const std::atomic<bool> *cancel) const
{
    std::vector<ContactCall> calls;
    const ContactCallMatch match(contact);
    if (match.isEmpty() || limit <= 0)
        return calls;
    const StringPool &pool = cache_.strings();
    std::vector<char> candidate(size_t(pool.size()), 0);
    bool any = false;
    for (qsizetype id = 0; id < pool.size(); ++id)
        if (match.mayBeCaller(pool.text(quint32(id)), numberKeys_[size_t(id)]))
            candidate[size_t(id)] = any = true;
    // A day that kept only some callers apart may hold the contact's calls
    // under its other callers: its file is searched.
    const bool anyCapped = std::any_of(days_.begin(), days_.end(), [](const DaySummary *d) { return d->capped; });
    if (!any && !anyCapped)
        return calls;
    const CallMatch exact = [&match](const CallLogRecord &item) { return match(item); };
    for (auto it = days_.rbegin(); it != days_.rend() && int(calls.size()) < limit; ++it) {
        if (cancel && cancel->load())
            break;
        const DaySummary &day = **it;
        const auto isCandidate = [&](const CallBucket &b) { return b.caller != kOtherCallers && candidate[b.caller]; };
        const bool calledThatDay = day.capped || std::any_of(day.buckets.begin(), day.buckets.end(), isCandidate);
        if (!calledThatDay)
            continue;
        QString path;
        try {
            path = LogFileNameOfDay(folder_, platform::DateToDays(day.day));
        } catch (const std::exception &) {
            continue; // a day the calendar cannot write
        }
        for (const SearchHit &h : SearchDayFile(day.day, path, exact, cancel)) {
            if (int(calls.size()) >= limit)
                break;
            calls.push_back({h.day, h.row.time, h.row.status, h.row.callTime});
        }
    }
    return calls;
}

ContactCallFinder::ContactCallFinder(const QString &cacheFile, QObject *parent)
    : QObject(parent), index_(cacheFile)
{
}

ContactCallFinder::~ContactCallFinder()
{
    // The job uses the index: it ends before the index goes.
    job_.cancel();
    job_.wait();
}

void ContactCallFinder::wait()
{
    job_.wait();
}

void ContactCallFinder::setLogFolder(const QString &folder)
{
    if (folder == folder_)
        return;
    folder_ = folder;
    running_ = false;
    stale_ = true;
    refresh();
}

void ContactCallFinder::refresh()
{
    // A running lookup may have read the folder before the news: the next
    // one reads it again.
    stale_ = true;
    if (running_ || folder_.isEmpty())
        return;
    running_ = true;
    job_.start([this, folder = folder_](const std::atomic<bool> &cancelled, auto post) {
        const bool whole = index_.update(folder, &cancelled);
        post([this, whole] {
            running_ = false;
            if (whole)
                markChecked();
            // Lookups the new folder's build stopped are answered now.
            if (!waiting_.empty())
                startLookups();
        });
    });
}

void ContactCallFinder::markChecked()
{
    stale_ = false;
    checked_.start();
}

int ContactCallFinder::find(const QObject *asker, const EditedContact &contact, int limit)
{
    const int request = ++lastRequest_;
    waiting_[asker] = Lookup{request, contact, limit};
    startLookups();
    return request;
}

void ContactCallFinder::startLookups()
{
    running_ = true;
    // Checking thousands of files costs more than the lookup: done when news
    // came, and now and then for changes nobody announced.
    const bool check = stale_ || !checked_.isValid() || checked_.hasExpired(kFolderCheckMs);
    std::vector<Lookup> lookups;
    for (const auto &[asker, lookup] : waiting_)
        lookups.push_back(lookup);
    // A running build or lookup stops within one file; this one goes on
    // from what the index holds and answers every lookup still waiting.
    job_.start([this, lookups = std::move(lookups), check, folder = folder_](const std::atomic<bool> &cancelled,
                                                                             auto post) {
        std::vector<std::pair<int, std::vector<ContactCall>>> answers;
        if (!folder.isEmpty() && check && !index_.update(folder, &cancelled))
            return;
        for (const Lookup &lookup : lookups) {
            std::vector<ContactCall> calls;
            if (!folder.isEmpty())
                calls = index_.lastCallsOf(lookup.contact, lookup.limit, &cancelled);
            if (cancelled.load())
                return;
            answers.emplace_back(lookup.request, std::move(calls));
        }
        post([this, check, answers = std::move(answers)] {
            running_ = false;
            if (check)
                markChecked();
            // Answered before anybody hears, since a listener may ask again.
            std::erase_if(waiting_, [&](const auto &entry) {
                return std::ranges::any_of(answers, [&](const auto &a) { return a.first == entry.second.request; });
            });
            for (const auto &[request, calls] : answers)
                emit found(request, calls);
        });
    });
}

void ContactCallsAsker::setFinder(ContactCallFinder *finder)
{
    if (finder_)
        disconnect(finder_, nullptr, this, nullptr);
    finder_ = finder;
    request_ = 0;
    if (finder)
        connect(finder, &ContactCallFinder::found, this, [this](int request, const std::vector<ContactCall> &calls) {
            if (request == request_)
                emit answered(calls);
        });
}

void ContactCallsAsker::ask(const QString &logFolder, const EditedContact &contact, int limit)
{
    finder_->setLogFolder(logFolder);
    request_ = finder_->find(this, contact, limit);
}

} // namespace viewer
